// Every failure text the client can return, and every diagnostic it hands its sink, in one
// place so each can be checked against what callers and their users expect to read.
#pragma once

#include <string>
#include <string_view>

#include "mysql/status.h"

namespace mysql::detail {
namespace errors {

inline constexpr const char* kUnknownDriver = "sql: unknown driver %s (forgotten import?)";
inline constexpr const char* kDsnUnescaped = "invalid DSN: did you forget to escape a param value?";
inline constexpr const char* kDsnAddr =
    "invalid DSN: network address not terminated (missing closing brace)";
inline constexpr const char* kDsnNoSlash =
    "invalid DSN: missing the slash separating the database name";
// The second text is the escape's own failure, as "invalid URL escape \"%zz\"".
inline constexpr const char* kDsnBadDbName = "invalid dbname %s: %s";
inline constexpr const char* kDsnUnknownOption = "invalid DSN: unknown option %s";
inline constexpr const char* kDefaultAddrUnknown = "default addr for network '%s' unknown";
inline constexpr const char* kUnknownNetwork = "dial %s: unknown network %s";
// A server given as a Unix socket's path.
inline constexpr const char* kUnixNoTls =
    "invalid DSN: ssl-mode %s does not apply to the Unix socket %s (TLS is used over TCP only)";
inline constexpr const char* kUnixOnWindows =
    "dial unix %s: Unix sockets are not available on Windows; give the server's host name or "
    "IP address";

inline constexpr const char* kProtocolVersion =
    "unsupported protocol version %d. Version %d or higher is required";
inline constexpr const char* kOldProtocol = "MySQL server does not support required protocol 41+";

inline constexpr const char* kOldPassword =
    "this user requires old-style password authentication, which is refused";
inline constexpr const char* kClearPassword =
    "this user requires clear-text password authentication, which is refused";
inline constexpr const char* kUnknownPlugin = "this authentication plugin is not supported";
inline constexpr const char* kCachingSha2NoKey =
    "unexpected resp from server for caching_sha2_password, perform full authentication";
inline constexpr const char* kCachingSha2NoPem = "no pem data found, data: ";
inline constexpr const char* kSha256NoPem = "no Pem data found, data: ";
inline constexpr const char* kBadPublicKey = "the server's public key cannot be used";
inline constexpr const char* kEd25519Unsigned =
    "client_ed25519: the password's signature could not be made, so none is sent";

// An error packet: code, SQLSTATE (when marked with "#") and the server's message.
inline constexpr const char* kServerError = "Error %u (%.5s): ";
inline constexpr const char* kServerErrorNoState = "Error %u: ";

inline constexpr const char* kInvalidConnection = "invalid connection";
inline constexpr const char* kBadConnection = "driver: bad connection";
inline constexpr const char* kMalformed = "malformed packet";
inline constexpr const char* kSyncHigher =
    "commands out of sync. Did you run multiple statements at once?";
inline constexpr const char* kSyncLower = "commands out of sync. You can't run this command now";

inline constexpr const char* kLocalFile = "local file '%s' is not registered";
inline constexpr const char* kLocalReader = "reader '%s' is not registered";
inline constexpr const char* kQueryTooLarge =
    "packet for query is too large: %zu bytes, the largest query is %zu bytes";
inline constexpr const char* kHandleClosed = "sql: database is closed";

// The client options: TLS, time-outs and the option reader.
inline constexpr const char* kTlsSetup = "tls: cannot set up the session: ";
inline constexpr const char* kTlsFile = "tls: cannot use %s file \"%s\": %s";
// The causes a file given to ssl-ca, ssl-cert or ssl-key is refused for, besides the
// system's own (missing, unreadable, a directory).
inline constexpr const char* kTlsNotCertificate = "not a PEM certificate";
inline constexpr const char* kTlsNotKey = "not a PEM private key";
inline constexpr const char* kTlsKeyEncrypted =
    "the key is encrypted with a passphrase, which is never asked for";
inline constexpr const char* kTlsKeyMismatch = "the key does not match the certificate";
inline constexpr const char* kTlsFileTooLarge = "larger than 16 MiB, too large for a PEM file";
inline constexpr const char* kTlsSystemTrust =
    "tls: cannot read the system's trusted certificates: ";
inline constexpr const char* kTlsVerify = "tls: failed to verify the certificate of %s: %s";
inline constexpr const char* kTlsHandshake = "tls: handshake failed: ";
inline constexpr const char* kTlsHandshakeEof =
    "tls: handshake failed: the server closed the connection";
inline constexpr const char* kTlsRead = "tls: read failed: ";
inline constexpr const char* kTlsWrite = "tls: write failed: ";
inline constexpr const char* kTlsNotOffered =
    "tls: the server does not offer TLS, which ssl-mode %s requires";
inline constexpr const char* kTlsEarlyData = "tls: the server sent data before the TLS handshake";

// "<operation> <network> <address>: i/o timeout", the operation being dial, read or write,
// the network tcp or unix, then the option whose limit ran out: " (read-timeout=1s)".
inline constexpr const char* kIoTimeout = "%s %s %s: i/o timeout";
inline constexpr const char* kIoTimeoutNamed = "%s %s %s: i/o timeout (%s)";

// "invalid DSN: invalid value for <name>: <quoted value> (<what is expected>)"
inline constexpr const char* kOptionBadValue = "invalid DSN: invalid value for %s: %s (%s)";
inline constexpr const char* kOptionModes =
    "one of DISABLED, PREFERRED, REQUIRED, VERIFY_CA, VERIFY_IDENTITY";
inline constexpr const char* kOptionPath = "a file path";
inline constexpr const char* kOptionVersions = "TLSv1.2, TLSv1.3, or both separated by a comma";
inline constexpr const char* kOptionDuration =
    "a duration such as 30s, 1.5s or 500ms, at most 24 hours";
// "invalid DSN: invalid value for <name>: <quoted value>: invalid URL escape <quoted escape>"
inline constexpr const char* kOptionBadEscape = "invalid DSN: invalid value for %s: %s: %s";
inline constexpr const char* kBadEscape = "invalid URL escape %s";
inline constexpr const char* kOptionRepeated = "invalid DSN: option %s given more than once";
inline constexpr const char* kOptionNeedsTls =
    "invalid DSN: %s needs an ssl-mode that uses TLS (PREFERRED, REQUIRED, VERIFY_CA or "
    "VERIFY_IDENTITY)";
inline constexpr const char* kOptionCertWithKey =
    "invalid DSN: ssl-cert and ssl-key must be given together";
inline constexpr const char* kOptionCaUnused =
    "invalid DSN: ssl-ca is used only by ssl-mode VERIFY_CA or VERIFY_IDENTITY; ssl-mode %s "
    "does not check the server's certificate";

// Diagnostic texts, handed bare to the caller's sink.
inline constexpr const char* kDiagRequestedPlugin = "could not use requested auth plugin '%s': %s";
inline constexpr const char* kDiagUnknownPlugin = "unknown auth plugin:%s";
inline constexpr const char* kDiagBroken = "connection broken: %s";
inline constexpr const char* kDiagBadIdle = "closing bad idle connection: %s";
// The second connection after a time-out: the kill went out and was answered, the server
// refused it, or it never got there (the reason follows).
inline constexpr const char* kDiagKillSent = "KILL QUERY %u sent on a second connection";
inline constexpr const char* kDiagKillRefused = "KILL QUERY %u refused: %s";
inline constexpr const char* kDiagKillNotSent = "KILL QUERY %u not sent: %s";
// What a time-out of the second connection names when no connect-timeout bounds it.
inline constexpr const char* kKillBoundLabel = "kill bound %s";

}  // namespace errors

// The failures whose text is fixed.
inline Status malformed() {
  return Status::failure(Kind::Malformed, errors::kMalformed);
}
inline Status invalidConnection() {
  return Status::failure(Kind::InvalidConnection, errors::kInvalidConnection);
}
inline Status badConnection() {
  return Status::failure(Kind::BadConnection, errors::kBadConnection);
}

// The text with its first "%s" replaced, for inserted texts that may hold any byte.
std::string withText(std::string_view pattern, std::string_view text);

// printf into a std::string, for the texts above. mingw-w64's C99 printf (which the build
// selects) knows %zu; the compiler checks its calls against that one, not Microsoft's.
#ifdef __MINGW32__
#define MYSQL_FORMAT_ARCHETYPE gnu_printf
#else
#define MYSQL_FORMAT_ARCHETYPE printf
#endif
std::string formatText(const char* format, ...)
    __attribute__((format(MYSQL_FORMAT_ARCHETYPE, 1, 2)));

}  // namespace mysql::detail
