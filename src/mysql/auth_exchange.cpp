// Authentication: method choice, switch requests and the extra rounds of the SHA-2 methods.
#include "mysql/auth_exchange.h"

#include "mysql/auth_methods.h"
#include "mysql/auth_scramble.h"
#include "mysql/diagnostics.h"
#include "mysql/protocol.h"
#include "mysql/result_packets.h"

namespace mysql {
namespace {

// Runs the client's side of a login as a state machine fed one server packet at a time. start
// picks the opening method and its response; onPacket then sorts each packet by its first byte,
// handing switch requests to onSwitch and extra data to onMoreData, either of which may fill the
// next packet to send. A switch replaces method_ and scramble_, so later steps work with the new
// pair, while state_ remembers that a requested public key is due.
constexpr uint8_t kFastAuthOk = 3;
constexpr uint8_t kFullAuth = 4;
constexpr char kRequestPublicKey = 2;

}  // namespace

void AuthExchange::start(std::string_view greetingMethod, std::string* method,
                         std::string* response) {
  method_ = greetingMethod.empty() ? std::string(kNativePassword) : std::string(greetingMethod);
  if (Status refused = firstAuthResponse(method_, password_, scramble_, response)) {
    diagnostic(formatText(errors::kDiagRequestedPlugin, method_.c_str(), refused->text.c_str()));
    // firstAuthResponse has no refusal for this method, so the second call's status needs no
    // check.
    method_ = kNativePassword;
    firstAuthResponse(method_, password_, scramble_, response);
  }
  *method = method_;
}

Status AuthExchange::onPacket(std::string_view payload, Next* next, std::string* out) {
  *next = Next::Read;
  out->clear();
  if (payload.empty()) return fail(errors::kMalformed);
  auto marker = static_cast<uint8_t>(payload[0]);
  if (marker == kErrMarker) return errorPacketStatus(payload);

  // Tested ahead of the general switch because a key reply and a status byte both arrive under
  // kAuthMoreData; only state_ tells them apart.
  if (state_ == State::CachingSha2Key) {
    if (marker != kAuthMoreData) return fail(errors::kCachingSha2NoKey);
    state_ = State::Result;
    *next = Next::Write;
    return sendEncrypted(payload.substr(1), errors::kCachingSha2NoPem, out);
  }
  switch (marker) {
    case kOkMarker:
      *next = Next::Done;
      return std::nullopt;
    case kEofMarker:
      *next = Next::Write;
      return onSwitch(payload, out);
    case kAuthMoreData:
      return onMoreData(payload.substr(1), next, out);
    default:
      return fail(errors::kMalformed);
  }
}

Status AuthExchange::onSwitch(std::string_view payload, std::string* out) {
  // One switch per login; a second one is not a well-formed exchange.
  if (switched_) return fail(errors::kMalformed);
  switched_ = true;
  if (payload.size() == 1) return fail(errors::kOldPassword);  // pre-4.1 switch form
  std::string_view rest = payload.substr(1);
  size_t nul = rest.find('\0');
  if (nul == std::string_view::npos) return fail(errors::kMalformed);
  method_ = rest.substr(0, nul);
  std::string_view data = rest.substr(nul + 1);
  // A 20-byte scramble sent with a closing NUL makes 21 bytes; other lengths stay whole, so a
  // 32-byte nonce still meets client_ed25519's exact size check.
  if (data.size() == 21 && data.back() == '\0') data.remove_suffix(1);
  scramble_ = data;
  return firstAuthResponse(method_, password_, scramble_, out);
}

Status AuthExchange::onMoreData(std::string_view data, Next* next, std::string* out) {
  if (method_ == kCachingSha2) {
    if (data.empty()) return fail(errors::kMalformed);
    // *next is still Read from onPacket, so the caller sends nothing and waits.
    if (static_cast<uint8_t>(data[0]) == kFastAuthOk) return std::nullopt;  // OK follows
    if (static_cast<uint8_t>(data[0]) != kFullAuth) return fail(errors::kMalformed);
    // No TLS here: the password travels only RSA-encrypted with the server's key.
    state_ = State::CachingSha2Key;
    *out = std::string(1, kRequestPublicKey);
    *next = Next::Write;
    return std::nullopt;
  }
  // With a non-empty password the first response already asked for the key, so this data is the
  // key itself, without a status byte in front.
  if (method_ == kSha256) {
    *next = Next::Write;
    return sendEncrypted(data, errors::kSha256NoPem, out);
  }
  return fail(errors::kMalformed);
}

Status AuthExchange::sendEncrypted(std::string_view pem, const char* noPemText, std::string* out) {
  switch (rsaEncryptPassword(password_, scramble_.substr(0, 20), pem, out)) {
    case PemError::None:
      return std::nullopt;
    case PemError::NoPemData:
      return fail(std::string(noPemText) + std::string(pem));
    case PemError::BadKey:
      return fail(errors::kBadPublicKey);
  }
  return fail(errors::kBadPublicKey);
}

}  // namespace mysql
