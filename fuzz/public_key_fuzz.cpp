// The server's public key: any bytes are either a PEM key the password is encrypted with,
// or one of the two refusals.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mysql/auth/scramble.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view pem(reinterpret_cast<const char*>(data), size);
  mysql::Result<std::string> cipher =
      mysql::detail::rsaEncryptPassword("rp-secret", "abcdefghijklmnopqrst", pem, "no pem data: ");
  if (cipher.ok() && cipher->empty()) std::abort();
  if (!cipher.ok() && cipher.status().kind() != mysql::Kind::AuthRefused) std::abort();
  return 0;
}
