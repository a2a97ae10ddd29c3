// The client's own statements and the second connection that sends KILL QUERY.
#include "mysql/session/own_statements.h"

#include "mysql/dsn/client_options.h"
#include "mysql/text/errors.h"

namespace mysql::detail {

// Builds the client's own SET and KILL statements and runs the kill over a short-lived second
// connection. killQuery() copies the configuration, tightens its timeouts, then dials, logs in,
// executes and closes inside one lambda, so each early failure becomes a single status. That
// status and the last diagnostic text are folded into one line for the caller's sink. For a limit
// of 1500 ms, MariaDB gets the value in seconds and MySQL gets 1500.
std::string statementLimit(bool mariaDb, std::chrono::milliseconds limit) {
  if (mariaDb) return "SET SESSION max_statement_time=" + secondsText(limit);
  return "SET SESSION max_execution_time=" + std::to_string(limit.count());
}

std::string killStatement(uint32_t connectionId) {
  return "KILL QUERY " + std::to_string(connectionId);
}

void killQuery(const DsnConfig& config, const Dialer& dialer, const ConnectionSetup& setup,
               uint32_t connectionId) {
  DsnConfig second = config;
  ClientOptions& options = second.options;
  if (options.connectTimeout.count() == 0) {
    options.connectTimeout = kKillBound;
    options.connectTimeoutLabel =
        formatText(errors::kKillBoundLabel, durationText(kKillBound).c_str());
  }
  // The whole exchange, the answer to the kill too, ends by the login's deadline.
  options.readTimeout = options.writeTimeout = std::chrono::milliseconds(0);
  const IoTimeouts bound = loginTimeouts(options);

  // The second connection's own diagnostics end up in the one line about the kill.
  std::string detail;
  ConnectionSetup quiet = setup;
  // Each text replaces the one before, so only the last is reported. The connection refers to
  // quiet and writes to detail, so both are declared outside the lambda and outlive it.
  quiet.diagnostics = [&detail](std::string_view text) { detail = text; };
  bool loggedIn = false;
  Status sent = [&]() -> Status {
    Result<std::unique_ptr<Transport>> transport = dialer(second);
    if (!transport.ok()) return std::move(transport).status();
    Connection conn(std::move(transport).value(), quiet);
    if (Status s = conn.login(second); !s.ok()) {
      conn.drop();
      return s;
    }
    loggedIn = true;
    // login() ends by installing the session timeouts, so this has to come after it.
    conn.limitWaits(bound);
    Status s = conn.execute(killStatement(connectionId));
    conn.usable() ? conn.quit() : conn.drop();
    return s;
  }();

  if (sent.ok()) {
    diagnose(setup.diagnostics, formatText(errors::kDiagKillSent, connectionId));
    return;
  }
  std::string why = sent.text();
  if (!detail.empty()) why += " (" + detail + ")";
  // A server error counts as a refused kill only after login; a rejected password is also a server
  // error, but then the kill was not sent.
  diagnose(setup.diagnostics,
           formatText(loggedIn && sent.kind() == Kind::ServerError ? errors::kDiagKillRefused
                                                                   : errors::kDiagKillNotSent,
                      connectionId, why.c_str()));
}

}  // namespace mysql::detail
