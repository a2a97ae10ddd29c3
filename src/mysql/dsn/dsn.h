// The data source name: user[:password]@net(address)/dbname[?options].
// The last "/" ends the address part, the last "@" before it ends the credentials, the
// first ":" in them ends the user; the address runs from the first "(" to a ")" directly
// before that "/"; %XX escapes in the database name are decoded ("+" stays). The options
// after "?" are read by client_options.h.
#pragma once

#include <string>
#include <string_view>

#include "mysql/dsn/client_options.h"
#include "mysql/text/errors.h"

namespace mysql::detail {

struct DsnConfig {
  std::string user;
  std::string password;
  std::string net;
  std::string address;  // with a port: "host:port" or "[v6]:port"
  std::string database;
  ClientOptions options;
};

// Reads and completes the name (a missing port becomes 3306). Connects to nothing. Fails with
// InvalidDsn, or UnknownNetwork for a network without a default address.
Result<DsnConfig> parseDsn(std::string_view dsn);

}  // namespace mysql::detail
