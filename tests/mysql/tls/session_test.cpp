// The TLS session against an OpenSSL server in the same process, the two joined through
// memory: verification modes, names and addresses, versions, client certificates, and
// data in both directions.
#include "mysql/tls/session.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "support/tls_certs.h"
#include "support/tls_settings.h"

namespace {

using mysql::detail::TlsSession;
using mysql::detail::TlsSettings;
using Verify = TlsSettings::Verify;
using testing_support::verifying;
using testing_support::withClientCert;

// An aggregate, so the table below fills it by position: {} is the default server, {"expired"}
// changes just the certificate, and {"server", false, TLS1_2_VERSION} sets all three fields.
// Reordering the fields would change the meaning of those rows.
struct ServerSide {
  std::string cert = "server";  // certificate name in the test directory
  bool requireClientCert = false;
  int maxVersion = TLS1_3_VERSION;
};

// An OpenSSL server whose wire is two strings.
class MemoryServer {
 public:
  explicit MemoryServer(const ServerSide& side) {
    const std::string& dir = testing_support::certDir();
    ctx_ = SSL_CTX_new(TLS_server_method());
    // Capping the version lets a case leave client and server without a common one, as when a
    // client that allows only TLS 1.3 meets a 1.2 server.
    SSL_CTX_set_max_proto_version(ctx_, side.maxVersion);
    SSL_CTX_use_certificate_chain_file(ctx_, (dir + "/" + side.cert + ".pem").c_str());
    SSL_CTX_use_PrivateKey_file(ctx_, (dir + "/" + side.cert + "-key.pem").c_str(),
                                SSL_FILETYPE_PEM);
    if (side.requireClientCert) {
      SSL_CTX_load_verify_locations(ctx_, (dir + "/ca.pem").c_str(), nullptr);
      // With SSL_VERIFY_PEER alone, a server asks for a certificate but accepts a client that
      // sends none; the second flag turns that into a refusal.
      SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    }
    ssl_ = SSL_new(ctx_);
    in_ = BIO_new(BIO_s_mem());
    out_ = BIO_new(BIO_s_mem());
    // An empty input buffer must mean "try again later". If it read as end of file, the server
    // would take the gap between two feeds for a closed connection.
    BIO_set_mem_eof_return(in_, -1);
    // The SSL object takes ownership of both BIOs. The members stay as borrowed pointers for
    // feed() and take(), valid until SSL_free.
    SSL_set_bio(ssl_, in_, out_);
    SSL_set_accept_state(ssl_);
  }
  ~MemoryServer() {
    // This frees in_ and out_ as well, so freeing them here again would be a double free.
    SSL_free(ssl_);
    SSL_CTX_free(ctx_);
  }
  void feed(const std::string& bytes) {
    BIO_write(in_, bytes.data(), static_cast<int>(bytes.size()));
  }
  std::string take() {
    // The string is sized to exactly what is pending, so one read empties the buffer.
    std::string s(BIO_ctrl_pending(out_), '\0');
    if (!s.empty()) BIO_read(out_, s.data(), static_cast<int>(s.size()));
    return s;
  }
  void step() {
    // The result is ignored because stopping for more input is normal here. When the server
    // refuses the client, the alert it writes goes out through take(), and the client reports the
    // failure.
    if (!SSL_is_init_finished(ssl_)) SSL_do_handshake(ssl_);
  }
  // Reads what arrived and answers each byte of it back, so both directions carry data.
  std::string echo() {
    std::string got;
    char buf[4096];
    size_t n = 0;
    while (SSL_read_ex(ssl_, buf, sizeof buf, &n) == 1) got.append(buf, n);
    // A memory BIO grows as needed, so one call takes the whole answer, however long.
    if (!got.empty()) SSL_write(ssl_, got.data(), static_cast<int>(got.size()));
    // Client and server run on one thread and share its OpenSSL error queue. Errors left by the
    // server's reads could otherwise be taken for a failure of the client's next call.
    ERR_clear_error();
    return got;
  }

 private:
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  BIO* in_ = nullptr;
  BIO* out_ = nullptr;
};

// Runs the client's handshake against the server, moving bytes both ways; bounded.
mysql::Status handshake(TlsSession& client, MemoryServer& server) {
  std::string bytes;
  // The bound turns a handshake in which both sides wait for each other into a failure instead of
  // a hang.
  for (int round = 0; round < 50; ++round) {
    mysql::Result<TlsSession::Next> next = client.handshake();
    if (!next.ok()) return next.status();
    if (*next == TlsSession::Next::Done) return mysql::okStatus();
    if (*next == TlsSession::Next::Write) {
      client.takeOutput(&bytes);
      server.feed(bytes);
    }
    server.step();
    bytes = server.take();
    client.feed(bytes.data(), bytes.size());
  }
  return mysql::Status::failure(mysql::Kind::TlsFailed, "handshake did not end");
}

// Sends text to the echoing server and reads the answer back; a failure's text otherwise.
std::string roundTrip(TlsSession& client, MemoryServer& server, const std::string& text) {
  if (mysql::Status s = client.write(text); !s.ok()) return s.text();
  std::string bytes;
  client.takeOutput(&bytes);
  server.feed(bytes);
  // The server may still have its handshake open when the client is done. SSL_read_ex carries it
  // on before reading data, so a late refusal of the client shows up in this exchange.
  server.echo();
  bytes = server.take();
  client.feed(bytes.data(), bytes.size());
  std::string back;
  char buf[1000];  // smaller than a record: reads come in pieces
  // The large test needs at least 100 reads of 1000 bytes, well inside the bound. If input runs
  // out or the peer closes, the part received so far is returned and the caller's comparison
  // fails.
  for (int i = 0; i < 10000 && back.size() < text.size(); ++i) {
    mysql::Result<TlsSession::ReadResult> r = client.read(buf, sizeof buf);
    if (!r.ok()) return r.status().text();
    if (r->needInput || r->closed) break;
    back.append(buf, r->bytes);
  }
  return back;
}

struct Case {
  const char* name;
  TlsSettings settings;
  std::string host;
  ServerSide server;
  std::string failure;  // empty: handshake and data must work
};

// A session from a context loaded for the settings, as a handle makes them.
mysql::Result<std::unique_ptr<TlsSession>> sessionFor(const TlsSettings& settings,
                                                      const std::string& host) {
  // This local ends when the function returns while the session is used on, so the session has to
  // keep whatever it needs from the context by itself.
  auto context = mysql::detail::TlsContext::load(settings);
  if (!context.ok()) return std::move(context).status();
  return TlsSession::create(**context, host);
}

// Verification stays at its default, which the first case below shows to accept even an expired
// certificate, so these cases depend on the protocol version alone.
TlsSettings only(bool tls12, bool tls13) {
  TlsSettings s;
  s.allowTls12 = tls12;
  s.allowTls13 = tls13;
  return s;
}

TEST(TlsSession, VerificationVersionsAndClientCertificates) {
  const Case cases[] = {
      {"no check accepts an expired certificate", {}, "127.0.0.1", {"expired"}, ""},
      {"chain to the CA", verifying(Verify::Chain), "127.0.0.1", {}, ""},
      {"chain to a wrong CA",
       verifying(Verify::Chain, "other-ca"),
       "127.0.0.1",
       {},
       "tls: failed to verify the certificate of 127.0.0.1: unable to get local issuer "
       "certificate"},
      {"expired",
       verifying(Verify::Chain),
       "127.0.0.1",
       {"expired"},
       "tls: failed to verify the certificate of 127.0.0.1: certificate has expired"},
      {"chain ignores the name", verifying(Verify::Chain), "127.0.0.1", {"other-name"}, ""},
      {"IP address in the certificate", verifying(Verify::Identity), "127.0.0.1", {}, ""},
      {"IPv6 address in the certificate", verifying(Verify::Identity), "::1", {}, ""},
      {"DNS name in the certificate",
       verifying(Verify::Identity),
       "other.invalid",
       {"other-name"},
       ""},
      {"certificate for another name",
       verifying(Verify::Identity),
       "127.0.0.1",
       {"other-name"},
       "tls: failed to verify the certificate of 127.0.0.1: IP address mismatch"},
      {"host name not in the certificate",
       verifying(Verify::Identity),
       "db.invalid",
       {},
       "tls: failed to verify the certificate of db.invalid: hostname mismatch"},
      {"identity checks the chain too",
       verifying(Verify::Identity, "other-ca"),
       "127.0.0.1",
       {},
       "tls: failed to verify the certificate of 127.0.0.1: unable to get local issuer"},
      {"TLS 1.2 only", only(true, false), "127.0.0.1", {}, ""},
      {"TLS 1.3 only against a 1.2 server",
       only(false, true),
       "127.0.0.1",
       {"server", false, TLS1_2_VERSION},
       "tls: handshake failed: "},
      {"client certificate given",
       withClientCert(verifying(Verify::Chain)),
       "127.0.0.1",
       {"server", true},
       ""},
      {"client certificate missing",
       verifying(Verify::Chain),
       "127.0.0.1",
       {"server", true},
       "tls: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto client = sessionFor(c.settings, c.host);
    ASSERT_TRUE(client.ok()) << client.status().text();
    // A new server for each case keeps handshake state and unread bytes from leaking into the next
    // one.
    MemoryServer server(c.server);
    std::string outcome;
    if (mysql::Status s = handshake(**client, server); !s.ok()) {
      EXPECT_EQ(s.kind(), mysql::Kind::TlsFailed) << s.text();
      outcome = s.text();
    } else {
      // TLS 1.3 servers refuse a missing client certificate after the client is done.
      std::string back = roundTrip(**client, server, "ping");
      // An empty answer is given a text so that it counts as a failure. For a missing client
      // certificate, "tls: no answer" matches the expected "tls: ", whereas a returned "ping"
      // leaves the outcome empty and fails the case.
      if (back != "ping") outcome = back.empty() ? "tls: no answer" : back;
    }
    if (c.failure.empty()) {
      EXPECT_EQ(outcome, "");
    } else {
      // Only the beginning is compared, so a row may leave out the library's wording: "tls:
      // handshake failed: " matches whatever reason follows. The full outcome is printed on a
      // mismatch.
      EXPECT_EQ(outcome.substr(0, c.failure.size()), c.failure) << outcome;
    }
  }
}

TEST(TlsSession, CarriesDataLargerThanRecordsBothWays) {
  auto client = sessionFor(verifying(Verify::Identity), "127.0.0.1");
  ASSERT_TRUE(client.ok());
  MemoryServer server({});
  ASSERT_TRUE(handshake(**client, server).ok());
  std::string text;
  // Counting numbers make a lost, repeated or swapped piece visible. A TLS record holds at most
  // 16384 bytes of plaintext, so 100000 bytes take at least seven records each way.
  for (int i = 0; text.size() < 100000; ++i) text += std::to_string(i) + ",";
  EXPECT_EQ(roundTrip(**client, server, text), text);
  // Once the whole text has been read back, the client must not report input still waiting.
  EXPECT_FALSE((*client)->hasBufferedInput());
}

}  // namespace
