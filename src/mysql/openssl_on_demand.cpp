// The OpenSSL functions the client calls, for a program that loads libcrypto only when a
// login first needs one of them (an RSA step): mapping and relocating the library would cost
// every run more than a whole login. Each function here has OpenSSL's own declaration (the
// headers check that) and forwards to the real one, looked up once.
//
// Linked only into the program (see ROWPROBE_OPENSSL_ON_DEMAND in the top CMakeLists.txt);
// everything else links libcrypto as usual. Nothing here is exported, so once loaded,
// libcrypto's calls among its own functions still reach its own. A new OpenSSL call in the
// client needs its line in the table below.
#include <dlfcn.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/opensslv.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <sodium.h>

#include <atomic>
#include <cstdint>
#include <type_traits>

namespace {

#define ROWPROBE_TEXT(x) #x
#define ROWPROBE_SONAME(v) "libcrypto.so." ROWPROBE_TEXT(v)
// The ABI of the headers compiled against.
constexpr const char* kLibrary = ROWPROBE_SONAME(OPENSSL_SHLIB_VERSION);

// Options asked for before the library was loaded; applied as it loads, before anything else.
std::atomic<uint64_t> pendingInit{0};
std::atomic<void*> loaded{nullptr};

void* library() {
  static void* const handle = [] {
    void* h = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) return h;
    using Init = int (*)(uint64_t, const OPENSSL_INIT_SETTINGS*);
    if (auto init = reinterpret_cast<Init>(dlsym(h, "OPENSSL_init_crypto"))) {
      init(pendingInit.load(), nullptr);
    }
    loaded.store(h);
    return h;
  }();
  return handle;
}

void* resolve(const char* name) {
  void* h = library();
  return h == nullptr ? nullptr : dlsym(h, name);
}

// Without the library every call fails the way OpenSSL reports failure (a null pointer or
// 0), so an RSA step ends as an unusable key instead of a crash.
template <typename R, typename... Args>
R forward(void* real, Args... args) {
  if (real == nullptr) {
    if constexpr (std::is_void_v<R>) {
      return;
    } else {
      return R{};
    }
  }
  return reinterpret_cast<R (*)(Args...)>(real)(args...);
}

}  // namespace

#define ROWPROBE_ON_DEMAND(R, fn, params, ...)          \
  extern "C" R fn params {                              \
    static void* const real = resolve(#fn);             \
    return forward<R>(real __VA_OPT__(, ) __VA_ARGS__); \
  }

ROWPROBE_ON_DEMAND(BIO*, BIO_new_mem_buf, (const void* buf, int len), buf, len)
ROWPROBE_ON_DEMAND(int, BIO_free, (BIO * a), a)
ROWPROBE_ON_DEMAND(void, CRYPTO_free, (void* ptr, const char* file, int line), ptr, file, line)
ROWPROBE_ON_DEMAND(void, ERR_clear_error, (void))
ROWPROBE_ON_DEMAND(int, PEM_read_bio,
                   (BIO * bp, char** name, char** header, unsigned char** data, long* len), bp,
                   name, header, data, len)
ROWPROBE_ON_DEMAND(EVP_PKEY*, d2i_PUBKEY, (EVP_PKEY * *a, const unsigned char** pp, long length), a,
                   pp, length)
ROWPROBE_ON_DEMAND(EVP_PKEY*, d2i_PublicKey,
                   (int type, EVP_PKEY** a, const unsigned char** pp, long length), type, a, pp,
                   length)
ROWPROBE_ON_DEMAND(int, EVP_PKEY_get_base_id, (const EVP_PKEY* pkey), pkey)
ROWPROBE_ON_DEMAND(void, EVP_PKEY_free, (EVP_PKEY * pkey), pkey)
ROWPROBE_ON_DEMAND(EVP_PKEY_CTX*, EVP_PKEY_CTX_new, (EVP_PKEY * pkey, ENGINE* e), pkey, e)
ROWPROBE_ON_DEMAND(void, EVP_PKEY_CTX_free, (EVP_PKEY_CTX * ctx), ctx)
ROWPROBE_ON_DEMAND(int, EVP_PKEY_encrypt_init, (EVP_PKEY_CTX * ctx), ctx)
ROWPROBE_ON_DEMAND(int, EVP_PKEY_CTX_set_rsa_padding, (EVP_PKEY_CTX * ctx, int pad_mode), ctx,
                   pad_mode)
ROWPROBE_ON_DEMAND(int, EVP_PKEY_CTX_set_rsa_oaep_md, (EVP_PKEY_CTX * ctx, const EVP_MD* md), ctx,
                   md)
ROWPROBE_ON_DEMAND(int, EVP_PKEY_encrypt,
                   (EVP_PKEY_CTX * ctx, unsigned char* out, size_t* outlen, const unsigned char* in,
                    size_t inlen),
                   ctx, out, outlen, in, inlen)
ROWPROBE_ON_DEMAND(const EVP_MD*, EVP_sha1, (void))

// Wiping needs no library: the logins that only hash must not load it for this.
extern "C" void OPENSSL_cleanse(void* ptr, size_t len) {
  sodium_memzero(ptr, len);
}

// Remembered until the library loads (it is the first call the library then sees), or passed
// on once it has.
extern "C" int OPENSSL_init_crypto(uint64_t opts, const OPENSSL_INIT_SETTINGS* settings) {
  if (void* h = loaded.load()) {
    static void* const real = dlsym(h, "OPENSSL_init_crypto");
    return forward<int>(real, opts, settings);
  }
  pendingInit.fetch_or(opts);
  return 1;
}
