// The statements the client sends of its own accord, never without an option asking for them:
// the server-side limit of max-statement-time after each login, and the KILL QUERY of the
// second connection after a time-out.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "mysql/dsn/dsn.h"
#include "mysql/session/connection.h"

namespace mysql::detail {

// "SET SESSION max_statement_time=1.5" (MariaDB, seconds) or
// "SET SESSION max_execution_time=1500" (MySQL, milliseconds; it limits SELECT only).
std::string statementLimit(bool mariaDb, std::chrono::milliseconds limit);

// "KILL QUERY 42"
std::string killStatement(uint32_t connectionId);

// How long the second connection may take, all told, without a connect-timeout.
inline constexpr std::chrono::milliseconds kKillBound{1000};

// After a time-out the server may still run the statement the client stopped waiting for.
// One short second connection to the same address, with the same account and TLS settings,
// asks it to stop: it logs in, sends KILL QUERY <connectionId> and the quit command, and
// nothing else, all within connect-timeout (kKillBound without one). One diagnostic line
// says whether the kill was sent; its failure goes nowhere else.
void killQuery(const DsnConfig& config, const Dialer& dialer, const ConnectionSetup& setup,
               uint32_t connectionId);

}  // namespace mysql::detail
