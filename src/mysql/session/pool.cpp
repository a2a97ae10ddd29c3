// Connection reuse and the retry rule.
#include "mysql/session/pool.h"

namespace mysql::detail {

// Opens, lends and takes back connections for run(), which repeats an operation while it ends in
// BadConnection. A new connection runs the session statement before anyone gets it, and one that
// fails at that is closed, not pooled.
Result<std::unique_ptr<Connection>> Pool::openNew() {
  Result<std::unique_ptr<Transport>> transport = dialer_(config_);
  if (!transport.ok()) return std::move(transport).status();
  auto fresh = std::make_unique<Connection>(std::move(transport).value(), setup_);
  if (Status s = fresh->login(config_); !s.ok()) {
    fresh->drop();
    return s;
  }
  // Connections opened after the first keep the session setting the caller asked for.
  if (!sessionInit_.empty()) {
    if (Status s = fresh->execute(sessionInit_); !s.ok()) {
      fresh->usable() ? fresh->quit() : fresh->drop();
      return s;
    }
  }
  return fresh;
}

Result<std::unique_ptr<Connection>> Pool::acquire(bool mayReuse) {
  if (mayReuse && !idle_.empty()) {
    std::unique_ptr<Connection> c = std::move(idle_.back());
    idle_.pop_back();
    // The connection is already off the idle list, so a stale one is dropped for good and the next
    // attempt meets another.
    if (Status s = c->checkIdle(); !s.ok()) {
      c->drop();
      return s;
    }
    return c;
  }
  return openNew();
}

Status Pool::run(const Operation& op) {
  constexpr int kAttempts = 3;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    // Attempts 0 and 1 may each use up a stale idle connection; attempt 2 has to dial. op can
    // therefore run up to three times.
    Result<std::unique_ptr<Connection>> conn = acquire(attempt < kAttempts - 1);
    Status s = conn.ok() ? op(*conn) : std::move(conn).status();
    // The pointer is null when op moved the connection out; its new owner then has to hand it back
    // through put().
    if (conn.ok() && *conn) put(std::move(*conn));
    if (s.kind() == Kind::BadConnection) continue;
    return s;
  }
  return badConnection();
}
void Pool::put(std::unique_ptr<Connection> conn) {
  if (!conn->usable()) {
    conn->drop();
    return;
  }
  if (closed_ || idle_.size() >= kMaxIdle) {
    conn->quit();
    return;
  }
  idle_.push_back(std::move(conn));
}

void Pool::closeAll() {
  closed_ = true;
  for (auto& conn : idle_) conn->quit();
  idle_.clear();
}

}  // namespace mysql::detail
