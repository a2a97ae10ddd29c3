// Protocol constants: capability bits, commands, packet markers, status flags and the
// fixed values this client announces.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mysql::detail {

namespace cap {
inline constexpr uint32_t kLongPassword = 1u << 0;
inline constexpr uint32_t kFoundRows = 1u << 1;
inline constexpr uint32_t kLongFlag = 1u << 2;
inline constexpr uint32_t kConnectWithDb = 1u << 3;
inline constexpr uint32_t kCompress = 1u << 5;
inline constexpr uint32_t kLocalFiles = 1u << 7;
inline constexpr uint32_t kProtocol41 = 1u << 9;
inline constexpr uint32_t kSsl = 1u << 11;
inline constexpr uint32_t kTransactions = 1u << 13;
inline constexpr uint32_t kSecureConnection = 1u << 15;
inline constexpr uint32_t kMultiStatements = 1u << 16;
inline constexpr uint32_t kMultiResults = 1u << 17;
inline constexpr uint32_t kPluginAuth = 1u << 19;
inline constexpr uint32_t kConnectAttrs = 1u << 20;
inline constexpr uint32_t kPluginAuthLenencData = 1u << 21;
inline constexpr uint32_t kDeprecateEof = 1u << 24;

// Always announced; the conditional bits are added by the handshake response.
inline constexpr uint32_t kBase = kLongPassword | kLocalFiles | kProtocol41 | kTransactions |
                                  kSecureConnection | kMultiResults | kPluginAuth | kConnectAttrs;
}  // namespace cap

inline constexpr uint8_t kComQuit = 0x01;
inline constexpr uint8_t kComQuery = 0x03;

// First payload byte of the server's answers.
inline constexpr uint8_t kOkMarker = 0x00;
inline constexpr uint8_t kAuthMoreData = 0x01;
inline constexpr uint8_t kLocalInfileMarker = 0xFB;
inline constexpr uint8_t kEofMarker = 0xFE;  // also the auth switch request
inline constexpr uint8_t kErrMarker = 0xFF;
inline constexpr size_t kEofMaxSize = 9;  // an EOF packet is shorter than this

inline constexpr uint16_t kStatusMoreResults = 0x0008;

inline constexpr uint8_t kMinProtocolVersion = 10;
inline constexpr size_t kScrambleLength = 20;         // the nonce the password methods hash with
inline constexpr uint32_t kMaxPacketSize = 67108864;  // announced; also the query limit
inline constexpr size_t kMaxPayload = 0xFFFFFF;       // one packet; longer ones are split
inline constexpr uint8_t kCharsetUtf8mb4GeneralCi = 45;
inline constexpr size_t kHandshakeFiller = 23;
inline constexpr uint16_t kDefaultPort = 3306;

}  // namespace mysql::detail
