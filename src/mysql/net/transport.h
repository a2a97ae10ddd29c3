// The byte stream beneath a connection. The TCP implementation is the only one that
// touches sockets; tests use an in-memory one.
#pragma once

#include <cstddef>

#include "mysql/net/io_timeouts.h"
#include "mysql/status.h"

namespace mysql::detail {

class Transport {
 public:
  virtual ~Transport() = default;
  // Blocks until at least one byte arrived (their count), the end of the stream (0) or a
  // failure (InvalidConnection with the system's reason as text; Timeout when a time-out
  // set below ran out).
  virtual Result<size_t> read(char* buffer, size_t capacity) = 0;
  // Sends everything, or fails with the system's reason as text: BadConnection when not one
  // byte went out, InvalidConnection when part of it did, Timeout when a time-out ran out.
  virtual Status write(const char* data, size_t size) = 0;
  // Looks at an idle stream without sending anything: ok while it is quiet, otherwise
  // BadConnection with the reason ("EOF", "unexpected read from socket", the system's).
  virtual Status checkIdle() = 0;
  virtual void close() = 0;
  // Limits the waits of later reads and writes; streams that never wait ignore it.
  virtual void setTimeouts(const IoTimeouts&) {}
};

}  // namespace mysql::detail
