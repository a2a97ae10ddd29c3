// The real binary with client options: TLS modes against the TLS test server and the plain
// one, certificate checks, client certificates, accounts that need TLS, a large result
// inside TLS, the SHA-2 methods inside TLS, and the three time-outs against local peers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fake_server/fake_server_process.h"
#include "support/harness.h"
#include "support/listeners.h"
#include "support/tls_certs.h"

using namespace testing_support;

namespace {

// The value of a report line, empty when the report lacks it.
std::string reportValue(const std::string& out, const std::string& label) {
  size_t at = out.find("\n" + label + ": ");
  if (at == std::string::npos) return "";
  at += label.size() + 3;
  return out.substr(at, out.find('\n', at) - at);
}

struct RunOutcome {
  ProcessResult result;
  double seconds = 0;
  std::string rows;  // "Number of Rows Returned", empty without a report
  std::string hash;  // "Result Set Hash"
};

// Runs rowprobe in a fresh directory holding copies of the test certificates, so options
// may name them relative to the working directory.
RunOutcome runWith(const TestConfig& config) {
  TempDir dir;
  for (const char* f : {"ca.pem", "other-ca.pem", "client.pem", "client-key.pem"}) {
    std::filesystem::copy_file(certDir() + "/" + f, dir.file(f));
  }
  writeFile(dir.file("config.yaml"), configYaml(config));
  RunOutcome run;
  auto start = std::chrono::steady_clock::now();
  run.result = runRowprobe(dir.path(), {}, 60);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.rows = reportValue(run.result.out, "Number of Rows Returned");
  run.hash = reportValue(run.result.out, "Result Set Hash (Base58, CRC32)");
  return run;
}

// One row when the session is encrypted, none otherwise.
const char* kCipherQuery = "SHOW STATUS WHERE Variable_name = 'Ssl_cipher' AND Value <> ''";

std::string escapedPath(std::string path) {
  for (size_t at; (at = path.find('/')) != std::string::npos;) path.replace(at, 1, "%2F");
  return path;
}

struct ModeCase {
  const char* name;
  bool tlsServer;
  std::string options;  // after "?"
  std::string rows;     // the report's row count, empty when the run must fail
  std::string failure;  // the failure line's text (exact)
  std::string user = "rp";
  std::string password = "rp-secret";
  std::string server = "127.0.0.1";
  std::string query = kCipherQuery;
};

class TlsServers : public testing::Test {
 protected:
  void SetUp() override {
    if (!testServerPort() || !tlsServerPort()) GTEST_SKIP() << "no plain and TLS test servers";
  }
  static TestConfig configFor(const ModeCase& c) {
    TestConfig config;
    config.port = std::to_string(c.tlsServer ? *tlsServerPort() : *testServerPort());
    config.user = c.user;
    config.password = c.password;
    config.server = c.server;
    config.query = c.query;
    config.database = "rowprobe_test" + (c.options.empty() ? "" : "?" + c.options);
    return config;
  }
};

TEST_F(TlsServers, ModesAccountsAndCertificates) {
  const std::string notOffered = "tls: the server does not offer TLS, which ssl-mode ";
  const std::string refused = "tls: failed to verify the certificate of ";
  const ModeCase cases[] = {
      {"no options against the TLS server", true, "", "0", ""},
      {"DISABLED", true, "ssl-mode=DISABLED", "0", ""},
      {"PREFERRED", true, "ssl-mode=PREFERRED", "1", ""},
      {"PREFERRED, plain server", false, "ssl-mode=PREFERRED", "0", ""},
      {"REQUIRED", true, "ssl-mode=REQUIRED", "1", ""},
      {"REQUIRED, plain server", false, "ssl-mode=required", "", notOffered + "REQUIRED requires"},
      {"VERIFY_CA", true, "ssl-mode=VERIFY_CA&ssl-ca=ca.pem", "1", ""},
      {"VERIFY_CA, plain server", false, "ssl-mode=VERIFY_CA&ssl-ca=ca.pem", "",
       notOffered + "VERIFY_CA requires"},
      {"VERIFY_IDENTITY", true, "ssl-mode=VERIFY_IDENTITY&ssl-ca=ca.pem", "1", ""},
      {"VERIFY_IDENTITY, plain server", false, "ssl-mode=VERIFY_IDENTITY&ssl-ca=ca.pem", "",
       notOffered + "VERIFY_IDENTITY requires"},
      {"VERIFY_IDENTITY, absolute CA path", true,
       "ssl-mode=VERIFY_IDENTITY&ssl-ca=" + escapedPath(certDir() + "/ca.pem"), "1", ""},
      {"wrong CA", true, "ssl-mode=VERIFY_CA&ssl-ca=other-ca.pem", "",
       refused + "127.0.0.1: self-signed certificate in certificate chain"},
      // The server's certificate names 127.0.0.1 and ::1 but not "localhost".
      {"name not in the certificate", true, "ssl-mode=VERIFY_IDENTITY&ssl-ca=ca.pem", "",
       refused + "localhost: hostname mismatch", "rp", "rp-secret", "localhost"},
      {"name not checked by VERIFY_CA", true, "ssl-mode=VERIFY_CA&ssl-ca=ca.pem", "1", "", "rp",
       "rp-secret", "localhost"},
      {"TLS 1.2 only", true, "ssl-mode=REQUIRED&tls-version=TLSv1.2", "1", "", "rp", "rp-secret",
       "127.0.0.1", "SHOW STATUS WHERE Variable_name = 'Ssl_version' AND Value = 'TLSv1.2'"},
      {"REQUIRE X509 with a client certificate", true,
       "ssl-mode=VERIFY_IDENTITY&ssl-ca=ca.pem&ssl-cert=client.pem&ssl-key=client-key.pem", "1", "",
       "rp_x509", "x509-secret"},
      {"REQUIRE X509 without one", true, "ssl-mode=VERIFY_IDENTITY&ssl-ca=ca.pem", "",
       "Error 1045 (28000): Access denied for user 'rp_x509'@'127.0.0.1' (using password: YES)",
       "rp_x509", "x509-secret"},
      {"REQUIRE SSL over TLS", true, "ssl-mode=REQUIRED", "1", "", "rp_ssl", "ssl-secret"},
      {"REQUIRE SSL without TLS", true, "ssl-mode=DISABLED", "",
       "Error 1045 (28000): Access denied for user 'rp_ssl'@'127.0.0.1' (using password: YES)",
       "rp_ssl", "ssl-secret"},
      // The isolation statement ran on the query's connection, inside TLS.
      {"isolation statement inside TLS", true, "ssl-mode=REQUIRED", "1", "", "rp", "rp-secret",
       "127.0.0.1",
       "SELECT 1 FROM information_schema.SESSION_STATUS WHERE VARIABLE_NAME = 'SSL_CIPHER' AND "
       "VARIABLE_VALUE <> '' AND @@session.tx_isolation = 'READ-UNCOMMITTED'"},
      {"unescaped path", true, "ssl-mode=VERIFY_CA&ssl-ca=/etc/ca.pem", "",
       "invalid DSN: did you forget to escape a param value?"},
      {"missing CA file", true, "ssl-mode=VERIFY_CA&ssl-ca=absent.pem", "",
       "tls: cannot use ssl-ca file \"absent.pem\": No such file or directory"},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunOutcome run = runWith(configFor(c));
    if (c.rows.empty()) {
      EXPECT_EQ(run.result.exitCode, 1) << run.result.err;
      EXPECT_EQ(testing_support::fatalText(run.result), c.failure) << run.result.err;
      EXPECT_EQ(run.rows, "");
    } else {
      EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
      EXPECT_EQ(run.result.err, "");
      EXPECT_EQ(run.rows, c.rows) << run.result.out;
    }
  }
}

// The program maps libssl and libcrypto only for a login that needs them: a plain run never
// loads them, a TLS run loads both (the dynamic loader's own report says which).
TEST_F(TlsServers, OpenSslIsLoadedOnlyForTls) {
  for (const char* options : {"", "ssl-mode=REQUIRED"}) {
    SCOPED_TRACE(options);
    ModeCase c{"loading", true, options, "", ""};
    c.query = "SELECT 1";
    TempDir dir;
    TestConfig config = configFor(c);
    config.isolationLevel = "";
    writeFile(dir.file("config.yaml"), configYaml(config));
    ProcessResult r = runRowprobe(dir.path(), {"LD_DEBUG=libs"}, 60);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const bool tls = *options != '\0';
    EXPECT_EQ(r.err.find("calling init: ") != std::string::npos &&
                  r.err.find("libssl.so") != std::string::npos,
              tls);
    EXPECT_EQ(r.err.find("libcrypto.so") != std::string::npos, tls);
  }
}

// A value beyond one protocol packet, split across packets and TLS records, arrives intact.
TEST_F(TlsServers, LargeResultHasTheSameFingerprintInsideTls) {
  ModeCase c{"large", true, "ssl-mode=VERIFY_IDENTITY&ssl-ca=ca.pem", "", ""};
  c.query = "SELECT seq, REPEAT(CHAR(65 + seq % 26), 17000000 + seq) FROM seq_1_to_2";
  RunOutcome tls = runWith(configFor(c));
  c.options.clear();
  RunOutcome plain = runWith(configFor(c));
  ASSERT_EQ(tls.result.exitCode, 0) << tls.result.err;
  ASSERT_EQ(plain.result.exitCode, 0) << plain.result.err;
  EXPECT_EQ(tls.rows, "2");
  EXPECT_EQ(tls.hash, plain.hash);
  EXPECT_FALSE(tls.hash.empty());
}

using fake_test::FakeServer;

TestConfig fakeConfig(const FakeServer& server, const std::string& options) {
  TestConfig config;
  config.port = std::to_string(server.port());
  config.user = "u";
  config.password = "p";
  config.database = "d" + (options.empty() ? "" : "?" + options);
  config.isolationLevel = "";
  return config;
}

// Certificates a running MariaDB cannot easily be given, and the SHA-2 methods it lacks,
// against the fake server (its TLS checked against the mariadb client).
TEST(FakeTlsServer, CertificatesAndPasswordsInsideTls) {
  const std::string certs = certDir();
  const std::string refused = "tls: failed to verify the certificate of 127.0.0.1: ";
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    std::string options;
    std::string failure;  // empty: the run succeeds
    std::string note;     // a line the server's log must hold
  } cases[] = {
      {"expired, VERIFY_CA",
       {"--tls-cert", certs + "/expired"},
       "ssl-mode=VERIFY_CA&ssl-ca=ca.pem",
       refused + "certificate has expired",
       ""},
      {"expired, REQUIRED",
       {"--tls-cert", certs + "/expired"},
       "ssl-mode=REQUIRED",
       "",
       "note 1 auth ok"},
      {"other name, VERIFY_IDENTITY",
       {"--tls-cert", certs + "/other-name"},
       "ssl-mode=VERIFY_IDENTITY&ssl-ca=ca.pem",
       refused + "IP address mismatch",
       ""},
      {"other name, VERIFY_CA",
       {"--tls-cert", certs + "/other-name"},
       "ssl-mode=VERIFY_CA&ssl-ca=ca.pem",
       "",
       "note 1 auth ok"},
      {"caching_sha2 full authentication inside TLS",
       {"--tls-cert", certs + "/server", "--greeting-plugin", "caching_sha2_password",
        "--sha2-cache", "full"},
       "ssl-mode=VERIFY_IDENTITY&ssl-ca=ca.pem",
       "",
       "note 1 clear password over tls ok"},
      {"sha256_password inside TLS",
       {"--tls-cert", certs + "/server", "--greeting-plugin", "sha256_password"},
       "ssl-mode=REQUIRED",
       "",
       "note 1 sha256 clear password over tls ok"},
      // The server offers TLS but cannot start it and drops the connection (a reset, as
      // our first flight lies unread): a broken connection, its reason in the diagnostic.
      {"server drops the handshake",
       {"--tls-cert", certs + "/absent"},
       "ssl-mode=REQUIRED",
       "invalid connection",
       "note 1 tls certificate unusable"},
      {"caching_sha2 without TLS still uses the key",
       {"--tls-cert", certs + "/server", "--greeting-plugin", "caching_sha2_password",
        "--sha2-cache", "full"},
       "",
       "",
       "note 1 rsa password ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer server(c.flags);
    RunOutcome run = runWith(fakeConfig(server, c.options));
    if (c.failure.empty()) {
      EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
      EXPECT_EQ(run.rows, "3") << run.result.out;
    } else {
      EXPECT_EQ(run.result.exitCode, 1);
      EXPECT_EQ(testing_support::fatalText(run.result), c.failure) << run.result.err;
    }
    if (!c.note.empty()) {
      EXPECT_TRUE(server.logHas(c.note)) << c.note;
    }
    // Without a TLS option the greeting's offer is not taken.
    if (c.options.empty()) {
      EXPECT_FALSE(server.logHas("note 1 ssl request"));
    }
  }
}

// Each time-out ends the run no earlier than its time; the failure text shows which one
// fired. The upper bound only catches a time-out far too late, with room for a loaded
// machine and the sanitizers.
constexpr double kMargin = 10.0;

TEST(TimeOuts, ConnectAndReadEndTheRunInTime) {
  SilentListener silent;
  FullBacklogListener full;
  ASSERT_TRUE(full.full()) << "the accept queue could not be filled";
  FakeServer stalling({"--scenario", "stall-rows", "--rows", "2"});
  for (const auto& c : testing_support::timeOutCases(silent.port(), full.port(), stalling.port())) {
    SCOPED_TRACE(c.name);
    const TestConfig config = testing_support::scriptedServerConfig(c.port, c.options);
    RunOutcome run = runWith(config);
    EXPECT_EQ(run.result.exitCode, 1) << run.result.err;
    EXPECT_EQ(testing_support::fatalText(run.result), c.failure) << run.result.err;
    EXPECT_EQ(run.rows, c.rows) << run.result.out;
    EXPECT_GE(run.seconds, c.seconds * 0.9);
    EXPECT_LT(run.seconds, c.seconds + kMargin);
  }
  EXPECT_TRUE(stalling.logHas("note 1 stalled after 2 rows"));
  // A time-out is final: no second connection was tried.
  EXPECT_EQ(silent.connections(), 1);
  EXPECT_EQ(stalling.connectionCount(), 1);
}

}  // namespace
