// The fake server checked against an independent client, the mariadb command-line tool, so
// that its verdicts on our client can be trusted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_server_process.h"
#include "login_cases.h"
#include "support/tls_certs.h"

namespace {

using fake_test::FakeServer;
using fake_test::LoginCase;

// Checks the scripted server with the mariadb command-line client, so that a failure in our own
// client's tests points at our client. Each test skips itself when the tool is absent, which is
// probed once per process. The others start a server with scenario flags, run one "select 1" as a
// child process, then compare exit code, output and the server's log. The shared login cases also
// run here, so both clients face the same flags.
bool haveMariadbClient() {
  static const bool have =
      testing_support::runProcess({"mariadb", "--version"}, "/", {}, 10).exitCode == 0;
  return have;
}

// The --no-defaults option must stay first, as the tool accepts it only there. -N drops the column
// names, so the output begins with the first row. TLS is switched off here; the TLS test builds
// its own command line.
testing_support::ProcessResult runMariadb(int port, const std::string& password,
                                          const std::vector<std::string>& extra = {}) {
  std::vector<std::string> argv = {"mariadb",
                                   "--no-defaults",
                                   "-h127.0.0.1",
                                   "-P" + std::to_string(port),
                                   "--protocol=tcp",
                                   "--skip-ssl",
                                   "--plugin-dir=/usr/lib/x86_64-linux-gnu/libmariadb3/plugin",
                                   "-uu",
                                   "--password=" + password,
                                   "-N",
                                   "-e",
                                   "select 1"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return testing_support::runProcess(argv, "/", {}, 20);
}

// Fields are separated by tabs and a NULL is printed as the word, which is how the tool writes
// batch output.
const char* kFirstRow = "1\talpha\t1.5\tNULL\n";

class MariadbPeer : public testing::TestWithParam<LoginCase> {};

TEST_P(MariadbPeer, LogsInAndReadsTheFixedResult) {
  if (!haveMariadbClient()) GTEST_SKIP() << "no mariadb client";
  const LoginCase& c = GetParam();
  FakeServer server(c.flags);
  auto result = runMariadb(server.port(), c.password);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // The empty field in the third row shows as two tabs in a row.
  EXPECT_EQ(result.out, std::string(kFirstRow) + "2\tbeta\t-0.25\té\n3\t\t1e100\tx\n");
  // After the exit the log can no longer grow, so the notes can be read without polling.
  ASSERT_TRUE(server.waitExit(10));
  EXPECT_TRUE(server.logHas("note 1 auth ok"));
  if (*c.expectedNote) {
    EXPECT_TRUE(server.logHas(c.expectedNote));
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, MariadbPeer, testing::ValuesIn(fake_test::checkedLoginCases()),
                         [](const testing::TestParamInfo<LoginCase>& param) {
                           return std::string(param.param.name);
                         });

// Covers the default greeting method through the empty flag list, then the fast and full forms of
// caching_sha2_password, then sha256_password. No list sets a password, so "wrong" must differ
// from the server's default.
TEST(MariadbPeerRefusals, WrongPasswordIsDeniedForEachMethod) {
  if (!haveMariadbClient()) GTEST_SKIP() << "no mariadb client";
  const std::vector<std::vector<std::string>> methods = {
      {},
      {"--greeting-plugin", "caching_sha2_password"},
      {"--greeting-plugin", "caching_sha2_password", "--sha2-cache", "full"},
      {"--greeting-plugin", "sha256_password"}};
  for (const auto& flags : methods) {
    FakeServer server(flags);
    auto result = runMariadb(server.port(), "wrong");
    EXPECT_NE(result.exitCode, 0);
    EXPECT_NE(result.err.find("ERROR 1045 (28000): Access denied for user 'u'@'127.0.0.1' "
                              "(using password: YES)"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(result.out, "");
  }
}

// The broken-server scenarios must look broken to a real client too.
TEST(MariadbPeerFaults, BrokenAnswersFailTheClient) {
  if (!haveMariadbClient()) GTEST_SKIP() << "no mariadb client";
  const std::vector<std::vector<std::string>> cases = {
      {"--scenario", "cut-rows", "--rows", "1"},
      {"--scenario", "close-after-query"},
      {"--scenario", "error-mid-rows", "--rows", "1"},
      {"--scenario", "greeting-error"},
      {"--protocol-version", "9"},
      {"--scenario", "seq-high"},
      {"--scenario", "malformed-row"},
  };
  // A fresh server for each case. flags[1] labels the failures, so every list needs at least two
  // entries.
  for (const auto& flags : cases) {
    FakeServer server(flags);
    auto result = runMariadb(server.port(), "p");
    EXPECT_NE(result.exitCode, 0) << flags[1] << ": " << result.out;
    EXPECT_NE(result.err.find("ERROR"), std::string::npos) << flags[1];
  }
}

// A result that stops mid-way with the connection open: a real client keeps waiting for
// the rest and never sees an end.
TEST(MariadbPeerFaults, StalledResultNeverEnds) {
  if (!haveMariadbClient()) GTEST_SKIP() << "no mariadb client";
  FakeServer server({"--scenario", "stall-rows", "--rows", "2"});
  // The command has to start with timeout, so it is written out here. The limit of 3 seconds ends
  // the client well before the 20 given to runProcess.
  std::vector<std::string> argv = {
      "timeout",        "3",           "mariadb",
      "--no-defaults",  "-h127.0.0.1", "-P" + std::to_string(server.port()),
      "--protocol=tcp", "--skip-ssl",  "-uu",
      "--password=p",   "-N",          "-e",
      "select 1"};
  auto result = testing_support::runProcess(argv, "/", {}, 20);
  EXPECT_EQ(result.exitCode, 124) << result.out << result.err;  // killed by timeout(1)
  // Shows that the server had sent both rows before it went quiet, so the client was waiting in
  // the middle of a result.
  EXPECT_TRUE(server.logHas("note 1 stalled after 2 rows"));
}

// The TLS leg: a real client verifies the fake server's certificate, logs in inside TLS and
// reads the result; with caching_sha2_password's full authentication it sends the password
// inside the encrypted channel instead of asking for the RSA key.
TEST(MariadbPeerTls, LogsInInsideTls) {
  if (!haveMariadbClient()) GTEST_SKIP() << "no mariadb client";
  const std::string certs = testing_support::certDir();
  // Verification also checks the host, so the server certificate has to be valid for 127.0.0.1.
  const std::vector<std::string> tls = {"--ssl", "--ssl-ca=" + certs + "/ca.pem",
                                        "--ssl-verify-server-cert"};
  // The note is what tells the cases apart: only full caching_sha2_password must show the password
  // arriving in clear inside TLS.
  struct Case {
    std::vector<std::string> flags;
    const char* note;
  } cases[] = {
      {{"--greeting-plugin", "mysql_native_password"}, "note 1 auth ok"},
      {{"--greeting-plugin", "caching_sha2_password", "--sha2-cache", "full"},
       "note 1 clear password over tls ok"},
      {{"--greeting-plugin", "sha256_password"}, "note 1 auth ok"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> flags = c.flags;
    flags.insert(flags.end(), {"--tls-cert", certs + "/server"});
    FakeServer server(flags);
    std::vector<std::string> argv = {"mariadb",
                                     "--no-defaults",
                                     "-h127.0.0.1",
                                     "-P" + std::to_string(server.port()),
                                     "--protocol=tcp",
                                     "--plugin-dir=/usr/lib/x86_64-linux-gnu/libmariadb3/plugin",
                                     "-uu",
                                     "--password=p",
                                     "-N",
                                     "-e",
                                     "select 1"};
    // Position 5 is just after --protocol=tcp, so --no-defaults remains the first option.
    argv.insert(argv.begin() + 5, tls.begin(), tls.end());
    auto result = testing_support::runProcess(argv, "/", {}, 20);
    EXPECT_EQ(result.exitCode, 0) << c.flags[1] << ": " << result.err;
    // Takes the first line with its newline. If there is none, npos + 1 wraps to 0 and the
    // comparison fails on an empty string.
    EXPECT_EQ(result.out.substr(0, result.out.find('\n') + 1), kFirstRow) << c.flags[1];
    EXPECT_TRUE(server.logHas("note 1 ssl request")) << c.flags[1];
    EXPECT_TRUE(server.logHas("note 1 tls TLSv1.3")) << c.flags[1];
    EXPECT_TRUE(server.logHas(c.note)) << c.flags[1];
  }
}

TEST(MariadbPeerFaults, ErrorInsteadOfGreetingCarriesItsText) {
  if (!haveMariadbClient()) GTEST_SKIP() << "no mariadb client";
  FakeServer server({"--scenario", "greeting-error"});
  auto result = runMariadb(server.port(), "p");
  EXPECT_NE(result.err.find("Too many connections"), std::string::npos) << result.err;
}

}  // namespace
