// The authentication exchange after the greeting, as a state machine over packets: it is
// given each server packet and says what to send next, whether to read on, or that the
// login is done. It never touches the connection itself.
#pragma once

#include <string>
#include <string_view>

#include "mysql/errors.h"

namespace mysql {

class AuthExchange {
 public:
  enum class Next { Read, Write, Done };

  AuthExchange(std::string_view password, std::string scramble)
      : password_(password), scramble_(std::move(scramble)) {}

  // The method and response for the handshake response. A method of the greeting that
  // cannot be used is replaced by mysql_native_password after a diagnostic line.
  void start(std::string_view greetingMethod, std::string* method, std::string* response);

  // Takes one server packet. On Write, *out holds the next packet to send (then read again).
  Status onPacket(std::string_view payload, Next* next, std::string* out);

 private:
  enum class State { Result, CachingSha2Key };
  Status onSwitch(std::string_view payload, std::string* out);
  Status onMoreData(std::string_view data, Next* next, std::string* out);
  Status sendEncrypted(std::string_view pem, const char* noPemText, std::string* out);

  std::string_view password_;
  std::string scramble_;
  std::string method_;
  State state_ = State::Result;
  bool switched_ = false;
};

}  // namespace mysql
