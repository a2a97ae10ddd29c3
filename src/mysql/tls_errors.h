// The failure texts of TLS and of the client options, gathered like the protocol's texts.
#pragma once

namespace mysql::errors {

inline constexpr const char* kTlsSetup = "tls: cannot set up the session: ";
inline constexpr const char* kTlsFile = "tls: cannot use %s file \"%s\": %s";
inline constexpr const char* kTlsVerify = "tls: failed to verify the certificate of %s: %s";
inline constexpr const char* kTlsHandshake = "tls: handshake failed: ";
inline constexpr const char* kTlsRead = "tls: read failed: ";
inline constexpr const char* kTlsWrite = "tls: write failed: ";

}  // namespace mysql::errors
