// The OpenSSL functions the client calls, for a program that loads libcrypto only when a
// login first needs one of them (an RSA step), and libssl with it only when a login uses TLS:
// mapping and relocating the libraries would cost every run more than a whole login. Each
// function here has OpenSSL's own declaration (the headers check that) and forwards to the
// real one, looked up once.
//
// Linked only into the program (see MYSQL_OPENSSL_SUPPLIED in src/run/CMakeLists.txt);
// everything else links libcrypto and libssl as usual. Nothing here is exported, so once
// loaded, the libraries' calls among their own functions still reach their own, and libssl
// finds the one libcrypto already loaded. A new OpenSSL call in the client needs its line in
// the tables below.
#include <dlfcn.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/opensslv.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>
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
#define ROWPROBE_SSL_SONAME(v) "libssl.so." ROWPROBE_TEXT(v)
constexpr const char* kSslLibrary = ROWPROBE_SSL_SONAME(OPENSSL_SHLIB_VERSION);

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

// libcrypto first, so its start-up options hold before libssl can use it.
void* sslLibrary() {
  static void* const handle =
      library() == nullptr ? nullptr : dlopen(kSslLibrary, RTLD_NOW | RTLD_LOCAL);
  return handle;
}

void* resolveSsl(const char* name) {
  void* h = sslLibrary();
  return h == nullptr ? nullptr : dlsym(h, name);
}

// Without the library every call fails the way OpenSSL reports failure (a null pointer or
// 0), so an RSA step ends as an unusable key and a TLS session as one that cannot be set up,
// instead of a crash.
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

#define ROWPROBE_ON_DEMAND_FROM(find, R, fn, params, ...) \
  extern "C" R fn params {                                \
    static void* const real = find(#fn);                  \
    return forward<R>(real __VA_OPT__(, ) __VA_ARGS__);   \
  }
#define ROWPROBE_ON_DEMAND(R, fn, params, ...) \
  ROWPROBE_ON_DEMAND_FROM(resolve, R, fn, params __VA_OPT__(, ) __VA_ARGS__)
#define ROWPROBE_ON_DEMAND_SSL(R, fn, params, ...) \
  ROWPROBE_ON_DEMAND_FROM(resolveSsl, R, fn, params __VA_OPT__(, ) __VA_ARGS__)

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

// libcrypto's part of a TLS session: memory BIOs, failure reasons, the certificate's names.
ROWPROBE_ON_DEMAND(BIO*, BIO_new, (const BIO_METHOD* type), type)
ROWPROBE_ON_DEMAND(const BIO_METHOD*, BIO_s_mem, (void))
ROWPROBE_ON_DEMAND(long, BIO_ctrl, (BIO * bp, int cmd, long larg, void* parg), bp, cmd, larg, parg)
ROWPROBE_ON_DEMAND(size_t, BIO_ctrl_pending, (BIO * b), b)
ROWPROBE_ON_DEMAND(int, BIO_read, (BIO * b, void* data, int dlen), b, data, dlen)
ROWPROBE_ON_DEMAND(int, BIO_write, (BIO * b, const void* data, int dlen), b, data, dlen)
ROWPROBE_ON_DEMAND(unsigned long, ERR_get_error, (void))
ROWPROBE_ON_DEMAND(const char*, ERR_reason_error_string, (unsigned long e), e)
ROWPROBE_ON_DEMAND(const char*, X509_verify_cert_error_string, (long n), n)
ROWPROBE_ON_DEMAND(void, X509_VERIFY_PARAM_set_hostflags,
                   (X509_VERIFY_PARAM * param, unsigned int flags), param, flags)
ROWPROBE_ON_DEMAND(int, X509_VERIFY_PARAM_set1_host,
                   (X509_VERIFY_PARAM * param, const char* name, size_t namelen), param, name,
                   namelen)
ROWPROBE_ON_DEMAND(int, X509_VERIFY_PARAM_set1_ip_asc,
                   (X509_VERIFY_PARAM * param, const char* ipasc), param, ipasc)

// libssl: the session itself.
ROWPROBE_ON_DEMAND_SSL(const SSL_METHOD*, TLS_client_method, (void))
ROWPROBE_ON_DEMAND_SSL(SSL_CTX*, SSL_CTX_new, (const SSL_METHOD* meth), meth)
ROWPROBE_ON_DEMAND_SSL(void, SSL_CTX_free, (SSL_CTX * ctx), ctx)
ROWPROBE_ON_DEMAND_SSL(long, SSL_CTX_ctrl, (SSL_CTX * ctx, int cmd, long larg, void* parg), ctx,
                       cmd, larg, parg)
ROWPROBE_ON_DEMAND_SSL(int, SSL_CTX_set_default_verify_paths, (SSL_CTX * ctx), ctx)
ROWPROBE_ON_DEMAND_SSL(int, SSL_CTX_load_verify_locations,
                       (SSL_CTX * ctx, const char* CAfile, const char* CApath), ctx, CAfile, CApath)
ROWPROBE_ON_DEMAND_SSL(void, SSL_CTX_set_verify, (SSL_CTX * ctx, int mode, SSL_verify_cb callback),
                       ctx, mode, callback)
ROWPROBE_ON_DEMAND_SSL(int, SSL_CTX_use_certificate_chain_file, (SSL_CTX * ctx, const char* file),
                       ctx, file)
ROWPROBE_ON_DEMAND_SSL(int, SSL_CTX_use_PrivateKey_file,
                       (SSL_CTX * ctx, const char* file, int type), ctx, file, type)
ROWPROBE_ON_DEMAND_SSL(SSL*, SSL_new, (SSL_CTX * ctx), ctx)
ROWPROBE_ON_DEMAND_SSL(void, SSL_free, (SSL * ssl), ssl)
ROWPROBE_ON_DEMAND_SSL(void, SSL_set_bio, (SSL * s, BIO* rbio, BIO* wbio), s, rbio, wbio)
ROWPROBE_ON_DEMAND_SSL(void, SSL_set_connect_state, (SSL * s), s)
ROWPROBE_ON_DEMAND_SSL(long, SSL_ctrl, (SSL * ssl, int cmd, long larg, void* parg), ssl, cmd, larg,
                       parg)
ROWPROBE_ON_DEMAND_SSL(X509_VERIFY_PARAM*, SSL_get0_param, (SSL * ssl), ssl)
ROWPROBE_ON_DEMAND_SSL(int, SSL_do_handshake, (SSL * s), s)
ROWPROBE_ON_DEMAND_SSL(int, SSL_get_error, (const SSL* s, int ret_code), s, ret_code)
ROWPROBE_ON_DEMAND_SSL(long, SSL_get_verify_result, (const SSL* ssl), ssl)
ROWPROBE_ON_DEMAND_SSL(int, SSL_read_ex, (SSL * ssl, void* buf, size_t num, size_t* readbytes), ssl,
                       buf, num, readbytes)
ROWPROBE_ON_DEMAND_SSL(int, SSL_write_ex, (SSL * s, const void* buf, size_t num, size_t* written),
                       s, buf, num, written)
ROWPROBE_ON_DEMAND_SSL(int, SSL_pending, (const SSL* s), s)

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
