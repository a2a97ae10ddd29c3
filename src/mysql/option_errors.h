// The failure texts of the client options (TLS, time-outs, the option reader), gathered like
// the protocol's in errors.h.
#pragma once

namespace mysql::errors {

inline constexpr const char* kTlsSetup = "tls: cannot set up the session: ";
inline constexpr const char* kTlsFile = "tls: cannot use %s file \"%s\": %s";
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

// "<operation> tcp <address>: i/o timeout", the operation being dial, read or write.
inline constexpr const char* kIoTimeout = "%s tcp %s: i/o timeout";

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

}  // namespace mysql::errors
