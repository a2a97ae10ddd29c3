// The handle's connections: at most two idle ones, the most recently returned reused first,
// and the repetition of an operation that met a bad connection.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mysql/dsn/dsn.h"
#include "mysql/session/connection.h"
#include "mysql/text/errors.h"

namespace mysql::detail {

inline constexpr size_t kMaxIdle = 2;

class Pool {
 public:
  Pool(DsnConfig config, Dialer dialer, ConnectionSetup setup)
      : config_(std::move(config)), dialer_(std::move(dialer)), setup_(std::move(setup)) {}

  // Runs op on a connection: two attempts that may reuse an idle one, then one on a new
  // connection, each repeated only after a BadConnection failure (nothing reached the server).
  // op may keep the connection by moving it out; one left in place goes back to the pool
  // when usable.
  using Operation = std::function<Status(std::unique_ptr<Connection>& conn)>;
  Status run(const Operation& op);

  void put(std::unique_ptr<Connection> conn);
  void setSessionInit(std::string statement) { sessionInit_ = std::move(statement); }
  // Quits every idle connection.
  void closeAll();
  size_t idleCount() const { return idle_.size(); }

 private:
  Result<std::unique_ptr<Connection>> acquire(bool mayReuse);
  Result<std::unique_ptr<Connection>> openNew();

  DsnConfig config_;
  Dialer dialer_;
  const ConnectionSetup setup_;  // before idle_: every connection refers to it
  std::string sessionInit_;
  std::vector<std::unique_ptr<Connection>> idle_;
  bool closed_ = false;  // after closeAll, returned connections are quit, not kept
};

}  // namespace mysql::detail
