// The Unix socket transport: a server on this machine reached through its socket file.
#pragma once

#include <memory>
#include <string>

#include "mysql/net/transport.h"

namespace mysql::detail {

// Connects to the socket at path; reads, writes and time-outs are as over TCP. A failure
// (DialFailed) names the socket, e.g. "dial unix /run/mysqld/mysqld.sock: connect: no such
// file or directory"; the connect's deadline running out is "dial unix PATH: i/o timeout".
// On Windows every call fails: no server listens there on a Unix socket.
Result<std::unique_ptr<Transport>> dialUnix(const std::string& path,
                                            const IoTimeouts& timeouts = {});

}  // namespace mysql::detail
