// Windows: MySQL and MariaDB servers listen there on TCP and named pipes, never on a Unix
// socket, so a socket path names nothing that could answer.
#include "mysql/net/unix_transport.h"
#include "mysql/text/errors.h"

namespace mysql::detail {

Result<std::unique_ptr<Transport>> dialUnix(const std::string& path, const IoTimeouts&) {
  return Status::failure(Kind::DialFailed, withText(errors::kUnixOnWindows, path));
}

}  // namespace mysql::detail
