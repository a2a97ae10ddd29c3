// Connection reuse and the retry rule.
#include "mysql/pool.h"

namespace mysql {

// Lends connections to operations and keeps usable ones for reuse; a Status that holds a value is
// a failure, nullopt is success. For each try, run gets an idle connection or a new one through
// acquire, calls the operation and returns the connection through put, trying again only after a
// bad connection. Once closeAll has set closed_, put quits a usable connection instead of storing
// it.
Status Pool::openNew(std::unique_ptr<Connection>* conn) {
  std::string error;
  std::unique_ptr<Transport> transport = dialer_(config_, &error);
  if (!transport) return fail(error);
  auto fresh = std::make_unique<Connection>(std::move(transport));
  if (Status s = fresh->login(config_)) {
    fresh->drop();
    return s;
  }
  // Connections opened after the first keep the session setting the caller asked for.
  if (!sessionInit_.empty()) {
    if (Status s = fresh->execute(sessionInit_)) {
      fresh->usable() ? fresh->quit() : fresh->drop();
      return s;
    }
  }
  *conn = std::move(fresh);
  return std::nullopt;
}

Status Pool::acquire(bool mayReuse, std::unique_ptr<Connection>* conn) {
  if (mayReuse && !idle_.empty()) {
    std::unique_ptr<Connection> c = std::move(idle_.back());
    idle_.pop_back();
    if (Status s = c->checkIdle()) {
      c->drop();
      return s;
    }
    *conn = std::move(c);
    return std::nullopt;
  }
  return openNew(conn);
}

Status Pool::run(const Operation& op) {
  constexpr int kAttempts = 3;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::unique_ptr<Connection> conn;
    // Attempts 0 and 1 may take an idle connection, but attempt 2 must open a new one, so stale
    // idle connections cannot use up every try.
    Status s = acquire(attempt < kAttempts - 1, &conn);
    if (!s) s = op(conn);
    // After a failed acquire conn is still null and there is nothing to return.
    if (conn) put(std::move(conn));
    if (s && s->badConnection) continue;
    return s;
  }
  return fail(errors::kBadConnection);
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

}  // namespace mysql
