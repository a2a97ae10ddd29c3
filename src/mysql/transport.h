// The byte stream beneath a connection. The TCP implementation is the only one that
// touches sockets; tests use an in-memory one.
#pragma once

#include <cstddef>
#include <string>

namespace mysql {

struct IoResult {
  size_t bytes = 0;   // read: bytes received; write: bytes sent before any failure
  bool eof = false;   // read: the peer closed the stream
  std::string error;  // the system's reason, empty on success
  bool ok() const { return !eof && error.empty(); }
};

// What a look at an idle connection found, without sending anything.
enum class IdleState { Alive, Closed, UnexpectedData, Failed };

class Transport {
 public:
  virtual ~Transport() = default;
  // Blocks until at least one byte, the end of the stream or a failure.
  virtual IoResult read(char* buffer, size_t capacity) = 0;
  // Sends everything or reports how much went out before the failure.
  virtual IoResult write(const char* data, size_t size) = 0;
  virtual IdleState checkIdle(std::string* reason) = 0;
  virtual void close() = 0;
};

}  // namespace mysql
