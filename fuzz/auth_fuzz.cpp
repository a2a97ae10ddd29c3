// The authentication exchange driven by a hostile server: the first byte picks the method
// the greeting names and the password, then each packet is one length byte and its bytes
// (switch requests, more-data rounds, public keys, results). The exchange must end in a
// result or a failure within the packets given, and never send the password in the clear.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mysql/auth/exchange.h"

namespace {

constexpr std::string_view kMethods[] = {"",
                                         "mysql_native_password",
                                         "caching_sha2_password",
                                         "sha256_password",
                                         "client_ed25519",
                                         "mysql_clear_password",
                                         "mysql_old_password",
                                         "unknown_method"};
constexpr std::string_view kPasswords[] = {"", "rp-secret"};
const std::string kScramble = "abcdefghijklmnopqrst";
// Text the server itself sent may be echoed (a method name in a diagnostic line); only a
// password it never sent counts as a leak.
bool serverSentPassword = false;

const mysql::DiagnosticSink kSink = [](std::string_view text) {
  if (!serverSentPassword && text.find(kPasswords[1]) != std::string_view::npos) std::abort();
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view method = kMethods[data[0] & 7];
  std::string_view password = kPasswords[(data[0] >> 3) & 1];
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  serverSentPassword = rest.find(kPasswords[1]) != std::string_view::npos;

  mysql::detail::AuthExchange auth(password, kScramble, kSink);
  const mysql::detail::AuthExchange::Opening opening = auth.start(method);
  if (opening.method.empty()) std::abort();
  const auto leaks = [&](std::string_view sent) {
    return !serverSentPassword && !password.empty() &&
           sent.find(password) != std::string_view::npos;
  };
  if (leaks(opening.response)) std::abort();

  while (!rest.empty()) {
    size_t length = static_cast<uint8_t>(rest[0]);
    rest.remove_prefix(1);
    // A long packet: the length byte 255 takes everything that is left.
    if (length == 255 || length > rest.size()) length = rest.size();
    std::string_view packet = rest.substr(0, length);
    rest.remove_prefix(length);

    mysql::Result<mysql::detail::AuthExchange::Step> step = auth.onPacket(packet);
    if (!step.ok()) {
      if (step.status().text().empty() || step.status().kind() == mysql::Kind::Ok) std::abort();
      return 0;
    }
    if (step->next == mysql::detail::AuthExchange::Next::Done) return 0;
    if (step->next != mysql::detail::AuthExchange::Next::Write && !step->packet.empty())
      std::abort();
    if (leaks(step->packet)) std::abort();
  }
  return 0;
}
