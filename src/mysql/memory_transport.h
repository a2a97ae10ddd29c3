// An in-memory transport: replays scripted server bytes and records what the client sent.
// Used by the tests and the fuzz targets.
#pragma once

#include <memory>
#include <string>

#include "mysql/transport.h"

namespace mysql {

class MemoryTransport : public Transport {
 public:
  explicit MemoryTransport(std::string serverBytes = {}) : input_(std::move(serverBytes)) {}

  IoResult read(char* buffer, size_t capacity) override;
  IoResult write(const char* data, size_t size) override;
  IdleState checkIdle(std::string* reason) override;
  void close() override { closed = true; }

  void feed(std::string_view bytes) { input_.append(bytes); }

  std::string written;           // everything the client sent
  size_t writeLimit = SIZE_MAX;  // writes fail once this many bytes went out in total
  size_t readChunk = SIZE_MAX;   // deliver at most this many bytes per read
  std::string readError;         // when the script is used up: this failure instead of EOF
  IdleState idle = IdleState::Alive;
  bool closed = false;
  size_t reads = 0;

 private:
  std::string input_;
  size_t pos_ = 0;
};

// Forwards to a MemoryTransport that the caller keeps, so its bytes stay readable after the
// connection that owned this transport is gone.
class SharedTransport : public Transport {
 public:
  explicit SharedTransport(std::shared_ptr<MemoryTransport> m) : m_(std::move(m)) {}
  IoResult read(char* b, size_t n) override { return m_->read(b, n); }
  IoResult write(const char* d, size_t n) override { return m_->write(d, n); }
  IdleState checkIdle(std::string* r) override { return m_->checkIdle(r); }
  void close() override { m_->close(); }

 private:
  std::shared_ptr<MemoryTransport> m_;
};

}  // namespace mysql
