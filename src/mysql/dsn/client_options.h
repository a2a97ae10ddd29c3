// The client options after "?" in the data source name: name=value pairs separated by "&",
// values percent-decoded like the database name ("+" stays). Option names are exact.
//   ssl-mode      DISABLED (default) | PREFERRED | REQUIRED | VERIFY_CA | VERIFY_IDENTITY
//   ssl-ca, ssl-cert, ssl-key   PEM files (ssl-cert and ssl-key go together)
//   tls-version   TLSv1.2, TLSv1.3 or both, separated by ","
//   connect-timeout, read-timeout, write-timeout   durations: 30s, 1.5s, 500ms, 10 (seconds)
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "mysql/net/io_timeouts.h"
#include "mysql/status.h"
#include "mysql/tls/session.h"

namespace mysql::detail {

enum class SslMode { Disabled, Preferred, Required, VerifyCa, VerifyIdentity };

struct ClientOptions {
  SslMode sslMode = SslMode::Disabled;
  TlsSettings tls;  // its verify level follows sslMode
  // Zero means none: the wait lasts as long as the system lets it.
  std::chrono::milliseconds connectTimeout{0};
  std::chrono::milliseconds readTimeout{0};
  std::chrono::milliseconds writeTimeout{0};

  bool usesTls() const { return sslMode != SslMode::Disabled; }
};

// The mode as the option spells it, e.g. "VERIFY_CA".
const char* sslModeName(SslMode mode);

// The waits of connecting and logging in: all end by the connect time-out's deadline,
// counted from now; without one, the read and write time-outs bound each wait.
IoTimeouts loginTimeouts(const ClientOptions& options);
// The waits after the login: the read and write time-outs.
IoTimeouts sessionTimeouts(const ClientOptions& options);

// The longest time-out accepted, one day.
inline constexpr std::chrono::milliseconds kMaxTimeout = std::chrono::hours(24);

// Reads the text after "?". Fails with InvalidDsn for an unknown or repeated name, a value
// that does not parse, and certificate or version options without a mode that uses TLS.
Result<ClientOptions> parseClientOptions(std::string_view text);

// "30s", "1.5s", "500ms", a bare number of seconds; fractions of a millisecond round up.
// Empty when the text is not such a duration or exceeds kMaxTimeout.
std::optional<std::chrono::milliseconds> parseDuration(std::string_view text);

}  // namespace mysql::detail
