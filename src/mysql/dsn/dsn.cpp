// Reading the data source name.
#include "mysql/dsn/dsn.h"

#include "mysql/dsn/percent_decode.h"
#include "mysql/net/tcp_transport.h"
#include "mysql/protocol/constants.h"
#include "mysql/text/quote.h"

namespace mysql::detail {
namespace {

// A host without a port gets 3306; an address with a colon is bracketed first.
std::string withPort(const std::string& address) {
  if (splitHostPort(address)) return address;
  // An IPv6 address such as ::1, when it does not split, becomes [::1]:3306, so its own colons
  // cannot be mistaken for the one before the port.
  std::string base = address.find(':') != std::string::npos ? "[" + address + "]" : address;
  return base + ":" + std::to_string(kDefaultPort);
}

}  // namespace

Result<DsnConfig> parseDsn(std::string_view dsn) {
  const auto invalid = [](const char* text) { return Status::failure(Kind::InvalidDsn, text); };
  DsnConfig c;
  size_t slash = dsn.rfind('/');
  if (slash == std::string_view::npos) {
    if (!dsn.empty()) return invalid(errors::kDsnNoSlash);
    slash = 0;
  }
  if (slash > 0) {
    std::string_view left = dsn.substr(0, slash);
    // Searching from the right lets a password hold an "@": u:p@ss@tcp(h)/db gives the password
    // p@ss.
    size_t at = left.rfind('@');
    size_t netStart = 0;
    if (at != std::string_view::npos) {
      std::string_view credentials = left.substr(0, at);
      size_t colon = credentials.find(':');
      // Without a colon the count is npos, so all of the credentials become the user and the
      // password stays empty.
      c.user = credentials.substr(0, colon);
      if (colon != std::string_view::npos) c.password = credentials.substr(colon + 1);
      netStart = at + 1;
    }
    std::string_view network = left.substr(netStart);
    size_t paren = network.find('(');
    if (paren != std::string_view::npos) {
      if (network.back() != ')') {
        // Two failures are told apart: tcp(h)x has a ")" that is not last, while tcp(h has none
        // after the "(".
        if (network.substr(paren + 1).find(')') != std::string_view::npos) {
          return invalid(errors::kDsnUnescaped);
        }
        return invalid(errors::kDsnAddr);
      }
      // The 2 drops both parentheses: tcp(h:1) has size 8 and paren 3, leaving the 3 characters
      // h:1.
      c.address = network.substr(paren + 1, network.size() - paren - 2);
    }
    c.net = network.substr(0, paren);
  }
  // The min keeps substr from throwing on an empty name, where slash + 1 is past the end.
  std::string_view rest = dsn.substr(std::min(dsn.size(), slash + 1));
  size_t question = rest.find('?');
  std::string_view dbName = rest.substr(0, question);
  if (question != std::string_view::npos) {
    Result<ClientOptions> options = parseClientOptions(rest.substr(question + 1));
    if (!options.ok()) return std::move(options).status();
    c.options = std::move(options).value();
  }
  // Decoding follows the split at "?", so a %3F in the database name stays part of it.
  Result<std::string> database = percentDecode(dbName);
  if (!database.ok()) {
    return Status::failure(Kind::InvalidDsn,
                           formatText(errors::kDsnBadDbName, quoted(dbName).c_str(),
                                      database.status().text().c_str()));
  }
  c.database = std::move(database).value();

  // The network must be settled first, because only tcp has a default address and port; other
  // addresses are kept as written.
  if (c.net.empty()) c.net = "tcp";
  if (c.address.empty()) {
    if (c.net != "tcp") {
      return Status::failure(Kind::UnknownNetwork, withText(errors::kDefaultAddrUnknown, c.net));
    }
    c.address = "127.0.0.1:3306";
  } else if (c.net == "tcp") {
    c.address = withPort(c.address);
  }
  return c;
}

}  // namespace mysql::detail
