// The password kept in a file, end to end: the real binary against the plain and the TLS test
// servers, with a good file and with each file the configuration stage refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "support/harness.h"
#include "support/password_file_refusals.h"

using namespace testing_support;

namespace {

// The config.yaml of the test config with its password line replaced by `keys`.
std::string withKeys(const TestConfig& config, const std::string& keys) {
  std::string text = configYaml(config);
  const size_t at = text.find("password: ");
  return text.replace(at, text.find('\n', at) + 1 - at, keys);
}

struct Transport {
  const char* name;
  TestConfig config;
  std::string secret;
};

// The plain login over TCP, and a TLS-only account whose query sees one row only inside TLS.
std::vector<Transport> transports() {
  std::vector<Transport> out;
  TestConfig tcp;
  tcp.query = "SELECT CURRENT_USER()";
  out.push_back({"tcp", tcp, tcp.password});
  if (std::optional<int> port = tlsServerPort()) {
    TestConfig tls;
    tls.port = std::to_string(*port);
    tls.user = "rp_ssl";
    tls.database = "rowprobe_test?ssl-mode=REQUIRED";
    tls.query = "SHOW STATUS WHERE Variable_name = 'Ssl_cipher' AND Value <> ''";
    out.push_back({"tls", tls, "ssl-secret"});
  }
  return out;
}

std::string allWritten(const TempDir& dir, const ProcessResult& r) {
  std::string all = r.out + r.err;
  for (const std::string& name : listDir(dir.path())) {
    if (name.rfind("rowprobe_", 0) == 0) all += readFile(dir.file(name));
  }
  return all;
}

class PasswordFileRun : public testing::Test {
 protected:
  void SetUp() override {
    if (!testServerPort()) GTEST_SKIP() << "no test server";
  }
};

// A relative path is taken from the probe's directory; a group-readable file with CR LF line
// ends and a second line gives the first line as the password, which nothing written shows.
TEST_F(PasswordFileRun, LogsInWithTheFilesFirstLine) {
  for (const Transport& t : transports()) {
    SCOPED_TRACE(t.name);
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("secrets").c_str(), 0750), 0);
    writeFile(dir.file("secrets/db"), t.secret + "\r\nnot the password\r\n");
    ASSERT_EQ(::chmod(dir.file("secrets/db").c_str(), 0640), 0);
    writeFile(dir.file("config.yaml"), withKeys(t.config, "password_file: secrets/db\n"));
    ProcessResult r = runRowprobe(dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("\nNumber of Rows Returned: 1\n"), std::string::npos) << r.out;
    EXPECT_EQ(allWritten(dir, r).find(t.secret), std::string::npos);
  }
}

TEST_F(PasswordFileRun, TheServerJudgesThePasswordInTheFile) {
  TempDir dir;
  writeFile(dir.file("db"), "wrong-secret\n");
  ASSERT_EQ(::chmod(dir.file("db").c_str(), 0600), 0);
  writeFile(dir.file("config.yaml"),
            withKeys(TestConfig{}, "password_file: " + dir.file("db") + "\n"));
  ProcessResult r = runRowprobe(dir.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(fatalText(r),
            "Error 1045 (28000): Access denied for user 'rp'@'127.0.0.1' (using password: YES)");
  EXPECT_EQ(allWritten(dir, r).find("wrong-secret"), std::string::npos);
}

TEST_F(PasswordFileRun, RefusedFilesStopTheRunOnEitherTransport) {
  for (const Transport& t : transports()) {
    for (const PasswordFileRefusal& c : passwordFileRefusals("db")) {
      SCOPED_TRACE(std::string(t.name) + ", " + c.name);
      TempDir dir;
      if (c.mode != 0) {
        writeFile(dir.file("db"), c.content);
        ASSERT_EQ(::chmod(dir.file("db").c_str(), c.mode), 0);
      }
      writeFile(dir.file("config.yaml"), withKeys(t.config, c.keys));
      ProcessResult r = runRowprobe(dir.path());
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(fatalText(r), c.failure) << r.err;
      EXPECT_EQ(r.out.find("Number of Rows"), std::string::npos);
    }
  }
}

}  // namespace
