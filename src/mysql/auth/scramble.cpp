// The hash scrambles of mysql_native_password and caching_sha2_password's fast path.
#include "mysql/auth/scramble.h"

#include "mysql/auth/bytes.h"
#include "mysql/auth/sha_digest.h"

namespace mysql::detail {
namespace {

constexpr size_t kSha1Size = shaSize(Sha::Sha1);
constexpr size_t kSha256Size = shaSize(Sha::Sha256);

std::string xored(const unsigned char* a, const unsigned char* b, size_t n) {
  std::string out(n, '\0');
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>(a[i] ^ b[i]);
  return out;
}

}  // namespace

std::string nativePasswordResponse(std::string_view password, std::string_view scramble) {
  if (password.empty()) return {};
  Wiped<kSha1Size> stage1, stage2, mix;
  shaDigest(Sha::Sha1, {password}, stage1.data());
  shaDigest(Sha::Sha1, {view(stage1.data(), kSha1Size)}, stage2.data());
  shaDigest(Sha::Sha1, {scramble, view(stage2.data(), kSha1Size)}, mix.data());
  return xored(stage1.data(), mix.data(), kSha1Size);
}

std::string cachingSha2Response(std::string_view password, std::string_view scramble) {
  if (password.empty()) return {};
  Wiped<kSha256Size> stage1, stage2, mix;
  shaDigest(Sha::Sha256, {password}, stage1.data());
  shaDigest(Sha::Sha256, {view(stage1.data(), kSha256Size)}, stage2.data());
  shaDigest(Sha::Sha256, {view(stage2.data(), kSha256Size), scramble}, mix.data());
  return xored(stage1.data(), mix.data(), kSha256Size);
}

}  // namespace mysql::detail
