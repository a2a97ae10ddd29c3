// Scripted in-memory transport.
#include "mysql/memory_transport.h"

#include <algorithm>
#include <cstring>

namespace mysql {

// The closed check comes first, so bytes still left in the script are not delivered after close().
IoResult MemoryTransport::read(char* buffer, size_t capacity) {
  ++reads;
  IoResult r;
  if (closed) {
    r.error = "use of closed connection";
    return r;
  }
  // pos_ stays put here, so a later feed() lets reads go on.
  if (pos_ == input_.size()) {
    if (readError.empty()) r.eof = true;
    r.error = readError;
    return r;
  }
  // With 10 bytes left, readChunk 4 and capacity 8, this read delivers 4.
  size_t n = std::min({capacity, readChunk, input_.size() - pos_});
  std::memcpy(buffer, input_.data() + pos_, n);
  pos_ += n;
  r.bytes = n;
  return r;
}

IoResult MemoryTransport::write(const char* data, size_t size) {
  IoResult r;
  if (closed) {
    r.error = "use of closed connection";
    return r;
  }
  // The comparison keeps the unsigned subtraction from wrapping. With writeLimit 10 and 8 bytes
  // recorded, a 5-byte write stores 2 and reports both them and the failure.
  size_t room = writeLimit > written.size() ? writeLimit - written.size() : 0;
  size_t n = std::min(room, size);
  written.append(data, n);
  r.bytes = n;
  if (n < size) r.error = "broken pipe";
  return r;
}

IdleState MemoryTransport::checkIdle(std::string* reason) {
  if (idle == IdleState::Closed) *reason = "EOF";
  if (idle == IdleState::UnexpectedData) *reason = "unexpected read from socket";
  if (idle == IdleState::Failed) *reason = "connection reset by peer";
  return idle;
}

}  // namespace mysql
