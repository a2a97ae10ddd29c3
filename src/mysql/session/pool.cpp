// Connection reuse and the retry rule.
#include "mysql/session/pool.h"

#include "mysql/session/own_statements.h"

namespace mysql::detail {

Result<std::unique_ptr<Connection>> Pool::openNew() {
  Result<std::unique_ptr<Transport>> transport = dialer_(config_);
  if (!transport.ok()) return std::move(transport).status();
  auto fresh = std::make_unique<Connection>(std::move(transport).value(), setup_);
  if (Status s = fresh->login(config_); !s.ok()) {
    fresh->drop();
    return s;
  }
  // The server's own limit comes first, on every connection; connections opened after the
  // first keep the session setting the caller asked for.
  const std::chrono::milliseconds limit = config_.options.maxStatementTime;
  const std::string first =
      limit.count() > 0 ? statementLimit(fresh->serverIsMariaDb(), limit) : std::string();
  const std::string* statements[] = {&first, &sessionInit_};
  for (const std::string* statement : statements) {
    if (statement->empty()) continue;
    if (Status s = fresh->execute(*statement); !s.ok()) {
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
    Result<std::unique_ptr<Connection>> conn = acquire(attempt < kAttempts - 1);
    Status s = conn.ok() ? op(*conn) : std::move(conn).status();
    if (conn.ok() && *conn) putAndStop(std::move(*conn));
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

void Pool::putAndStop(std::unique_ptr<Connection> conn) {
  const bool leftRunning = conn->statementLeftRunning();
  const uint32_t id = conn->connectionId();
  put(std::move(conn));
  if (leftRunning) killQuery(id);
}

void Pool::killQuery(uint32_t connectionId) const {
  detail::killQuery(config_, dialer_, setup_, connectionId);
}

void Pool::closeAll() {
  closed_ = true;
  for (auto& conn : idle_) conn->quit();
  idle_.clear();
}

}  // namespace mysql::detail
