// Scripted in-memory transport.
#include "support/memory_transport.h"

#include <algorithm>
#include <cstring>

namespace mysql_test {

using mysql::Kind;
using mysql::Status;

mysql::Result<size_t> MemoryTransport::read(char* buffer, size_t capacity) {
  // Counted before any check, so refused reads and reads at the end of the script count too.
  ++reads;
  if (closed) return Status::failure(Kind::InvalidConnection, "use of closed connection");
  // Running out is not final: bytes added later by feed() are delivered by the next read.
  if (pos_ == input_.size()) {
    if (readError.empty()) return size_t{0};
    return Status::failure(readErrorKind, readError);
  }
  // The smallest bound wins: with 10 bytes left, capacity 8 and readChunk 3, the client gets 3.
  size_t n = std::min({capacity, readChunk, input_.size() - pos_});
  std::memcpy(buffer, input_.data() + pos_, n);
  pos_ += n;
  return n;
}

Status MemoryTransport::write(const char* data, size_t size) {
  if (closed) return Status::failure(Kind::BadConnection, "use of closed connection");
  // The limit spans all writes. With writeLimit 10 and 8 bytes recorded, a 5-byte write records 2
  // and fails with InvalidConnection; the next records none and fails with BadConnection.
  size_t room = writeLimit > written.size() ? writeLimit - written.size() : 0;
  size_t n = std::min(room, size);
  written.append(data, n);
  if (n == size) return mysql::okStatus();
  return Status::failure(n == 0 ? Kind::BadConnection : Kind::InvalidConnection, "broken pipe");
}

Status MemoryTransport::checkIdle() {
  switch (idle) {
    case IdleState::Alive:
      return mysql::okStatus();
    case IdleState::Closed:
      return Status::failure(Kind::BadConnection, "EOF");
    case IdleState::UnexpectedData:
      return Status::failure(Kind::BadConnection, "unexpected read from socket");
    case IdleState::Failed:
      return Status::failure(Kind::BadConnection, "connection reset by peer");
  }
  return mysql::okStatus();
}

}  // namespace mysql_test
