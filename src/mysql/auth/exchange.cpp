// Authentication: method choice, switch requests and the extra rounds of the SHA-2 methods.
#include "mysql/auth/exchange.h"

#include "mysql/auth/methods.h"
#include "mysql/auth/scramble.h"
#include "mysql/protocol/constants.h"
#include "mysql/protocol/result_packets.h"

namespace mysql::detail {
namespace {

// Answers the server's login packets one at a time, carrying the method, scramble and state
// between calls. The opening response is built first; after that each packet is sorted by its
// first byte into finished, failed, switch method or more data, and the reply tells the caller
// whether to send, read on or stop. A switch replaces both method and scramble, so later rounds
// work with the new pair.
constexpr uint8_t kFastAuthOk = 3;
constexpr uint8_t kFullAuth = 4;
constexpr char kRequestPublicKey = 2;

AuthExchange::Step write(std::string packet) {
  return {AuthExchange::Next::Write, std::move(packet)};
}

}  // namespace

Result<std::string> AuthExchange::firstResponse() {
  if (!isKnownMethod(method_)) {
    diagnose(diagnostics_, withText(errors::kDiagUnknownPlugin, method_));
  }
  // Answered here because the method table would return the key request (1), which is meant for a
  // link without TLS. An empty password still goes to the table and becomes a single zero byte.
  if (secure_ && method_ == kSha256 && !password_.empty()) return clearPassword();
  return firstAuthResponse(method_, password_, scramble_);
}

std::string AuthExchange::clearPassword() const {
  std::string packet(password_);
  packet.push_back('\0');
  return packet;
}

AuthExchange::Opening AuthExchange::start(std::string_view greetingMethod) {
  method_ = greetingMethod.empty() ? std::string(kNativePassword) : std::string(greetingMethod);
  Result<std::string> first = firstResponse();
  if (!first.ok()) {
    // Must run before method_ is overwritten, since the text names the refused method.
    diagnose(diagnostics_, formatText(errors::kDiagRequestedPlugin, method_.c_str(),
                                      first.status().text().c_str()));
    method_ = kNativePassword;
    first = firstResponse();
  }
  return {method_, first.ok() ? std::move(first).value() : std::string()};
}

Result<AuthExchange::Step> AuthExchange::onPacket(std::string_view payload) {
  if (payload.empty()) return malformed();
  auto marker = static_cast<uint8_t>(payload[0]);
  if (marker == kErrMarker) return errorPacketStatus(payload);

  // Entered only after the key request was sent, so the payload past the marker is taken as the
  // PEM key. Error packets were already handled above.
  if (state_ == State::CachingSha2Key) {
    if (marker != kAuthMoreData) {
      return Status::failure(Kind::AuthRefused, errors::kCachingSha2NoKey);
    }
    // Back to the normal state first, so the packet that follows the encrypted password is read as
    // an ordinary result.
    state_ = State::Result;
    return sendEncrypted(payload.substr(1), errors::kCachingSha2NoPem);
  }
  switch (marker) {
    case kOkMarker:
      return Step{Next::Done, {}};
    case kEofMarker:
      return onSwitch(payload);
    case kAuthMoreData:
      return onMoreData(payload.substr(1));
    default:
      return malformed();
  }
}

Result<AuthExchange::Step> AuthExchange::onSwitch(std::string_view payload) {
  // One switch per login; a second one is not a well-formed exchange.
  if (switched_) return malformed();
  switched_ = true;
  // The pre-4.1 switch form.
  if (payload.size() == 1) return Status::failure(Kind::AuthRefused, errors::kOldPassword);
  std::string_view rest = payload.substr(1);
  size_t nul = rest.find('\0');
  if (nul == std::string_view::npos) return malformed();
  method_ = rest.substr(0, nul);
  std::string_view data = rest.substr(nul + 1);
  // A 21-byte scramble ending in NUL is cut to 20 bytes; other lengths, such as a 32-byte nonce,
  // pass unchanged.
  if (data.size() == kScrambleLength + 1 && data.back() == '\0') data.remove_suffix(1);
  scramble_ = data;
  // Unlike in start(), a refused method ends the login here, with no fallback to
  // mysql_native_password.
  Result<std::string> response = firstResponse();
  if (!response.ok()) return std::move(response).status();
  return write(std::move(response).value());
}

Result<AuthExchange::Step> AuthExchange::onMoreData(std::string_view data) {
  if (method_ == kCachingSha2) {
    if (data.empty()) return malformed();
    if (static_cast<uint8_t>(data[0]) == kFastAuthOk) return Step{};  // OK follows
    if (static_cast<uint8_t>(data[0]) != kFullAuth) return malformed();
    if (secure_) return write(clearPassword());
    // No TLS here: the password travels only RSA-encrypted with the server's key.
    state_ = State::CachingSha2Key;
    return write(std::string(1, kRequestPublicKey));
  }
  // For sha256_password the whole data is the key, with no status byte in front.
  if (method_ == kSha256) return sendEncrypted(data, errors::kSha256NoPem);
  return malformed();
}

// The scramble is cut to its first 20 bytes, and noPemText lets each method report a missing key
// in its own words.
Result<AuthExchange::Step> AuthExchange::sendEncrypted(std::string_view pem,
                                                       const char* noPemText) {
  Result<std::string> cipher =
      rsaEncryptPassword(password_, scramble_.substr(0, kScrambleLength), pem, noPemText);
  if (!cipher.ok()) return std::move(cipher).status();
  return write(std::move(cipher).value());
}

}  // namespace mysql::detail
