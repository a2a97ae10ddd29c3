// An in-memory transport: replays scripted server bytes and records what the client sent.
// Used by the tests and the fuzz targets.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "mysql/net/transport.h"

namespace mysql_test {

// What a look at the idle transport finds.
enum class IdleState { Alive, Closed, UnexpectedData, Failed };

class MemoryTransport : public mysql::detail::Transport {
 public:
  explicit MemoryTransport(std::string serverBytes = {}) : input_(std::move(serverBytes)) {}

  mysql::Result<size_t> read(char* buffer, size_t capacity) override;
  mysql::Status write(const char* data, size_t size) override;
  mysql::Status checkIdle() override;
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
class SharedTransport : public mysql::detail::Transport {
 public:
  explicit SharedTransport(std::shared_ptr<MemoryTransport> m) : m_(std::move(m)) {}
  mysql::Result<size_t> read(char* b, size_t n) override { return m_->read(b, n); }
  mysql::Status write(const char* d, size_t n) override { return m_->write(d, n); }
  mysql::Status checkIdle() override { return m_->checkIdle(); }
  void close() override { m_->close(); }

 private:
  std::shared_ptr<MemoryTransport> m_;
};

}  // namespace mysql_test
