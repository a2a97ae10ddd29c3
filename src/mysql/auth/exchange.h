// The authentication exchange after the greeting, as a state machine over packets: it is
// given each server packet and says what to send next, whether to read on, or that the
// login is done. It never touches the connection itself.
#pragma once

#include <string>
#include <string_view>

#include "mysql/diagnostics.h"
#include "mysql/text/errors.h"

namespace mysql::detail {

class AuthExchange {
 public:
  enum class Next { Read, Write, Done };
  struct Step {
    Next next = Next::Read;
    std::string packet;  // on Write: the packet to send, then read again
  };

  // The password and the sink must outlive the exchange.
  AuthExchange(std::string_view password, std::string scramble, const DiagnosticSink& diagnostics)
      : password_(password), scramble_(std::move(scramble)), diagnostics_(diagnostics) {}
  AuthExchange(std::string_view, std::string, const DiagnosticSink&&) = delete;

  // The login runs inside TLS: caching_sha2_password's full authentication and
  // sha256_password send the password itself, NUL-terminated, instead of fetching the
  // server's RSA key. Call before start().
  void useSecureChannel() { secure_ = true; }

  // The method and response for the handshake response. A method of the greeting that
  // cannot be used is replaced by mysql_native_password after a diagnostic.
  struct Opening {
    std::string method;
    std::string response;
  };
  Opening start(std::string_view greetingMethod);

  // Takes one server packet.
  Result<Step> onPacket(std::string_view payload);

 private:
  enum class State { Result, CachingSha2Key };
  Result<std::string> firstResponse();
  std::string clearPassword() const;
  Result<Step> onSwitch(std::string_view payload);
  Result<Step> onMoreData(std::string_view data);
  Result<Step> sendEncrypted(std::string_view pem, const char* noPemText);

  std::string_view password_;
  std::string scramble_;
  const DiagnosticSink& diagnostics_;
  std::string method_;
  State state_ = State::Result;
  bool switched_ = false;
  bool secure_ = false;
};

}  // namespace mysql::detail
