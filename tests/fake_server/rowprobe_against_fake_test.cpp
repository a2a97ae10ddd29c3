// The whole program against the scripted server: what a user sees when the server breaks
// off mid-result, needs the full RSA login, or refuses the run.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "fake_server_process.h"

namespace {

using fake_test::FakeServer;
using testing_support::TempDir;

// Plays one scripted server per run, points the program at it through a config file in a temporary
// directory, then judges the run by its exit code, output, error text and CSV files. The server
// must be up before the config is written, because its port goes into that file. The program runs
// in the same directory, so the reports are looked for there. The helpers below pick out those
// files and the last line that the assertions compare.
testing_support::ProcessResult runAgainst(const FakeServer& server, const TempDir& dir,
                                          const std::string& password = "p",
                                          const std::vector<std::string>& env = {}) {
  testing_support::TestConfig config;
  config.port = std::to_string(server.port());
  config.user = "u";
  config.password = password;
  config.database = "fakedb";
  testing_support::writeFile(dir.file("config.yaml"), testing_support::configYaml(config));
  return testing_support::runRowprobe(dir.path(), env, 60);
}

std::vector<std::string> csvFiles(const TempDir& dir) {
  std::vector<std::string> out;
  for (const std::string& name : testing_support::listDir(dir.path())) {
    if (name.size() > 4 && name.substr(name.size() - 4) == ".csv") out.push_back(name);
  }
  return out;
}

// A closing newline is left out of the search, otherwise the result would be empty. For "a\nb\n"
// end is 3, the newline before it is at 1, and one character from 2 gives "b". With a single line
// start is npos, and start + 1 wraps to 0, so the length is still right.
std::string lastLine(const std::string& text) {
  if (text.empty()) return "";
  size_t end = text.back() == '\n' ? text.size() - 1 : text.size();
  size_t start = text.rfind('\n', end - 1);
  return text.substr(start == std::string::npos ? 0 : start + 1, end - (start + 1));
}

// The group holds the message after the timestamp. Used with regex_match, so the whole line has to
// have this form.
const std::regex kFatalLine(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} (.*))");

TEST(RowprobeAgainstFake, ConnectionCutAfterRowsKeepsThemAndThenReportsTheFailure) {
  FakeServer server({"--scenario", "cut-rows", "--rows", "2"});
  TempDir dir;
  auto result = runAgainst(server, dir);
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_NE(result.out.find("Number of Rows Returned: 2\n"), std::string::npos) << result.out;
  auto files = csvFiles(dir);
  ASSERT_EQ(files.size(), 1u);
  // Row ids count from 1, so a last CSV line starting with "2," shows that both rows sent before
  // the cut were written.
  EXPECT_EQ(lastLine(testing_support::readFile(dir.file(files[0]))).substr(0, 2), "2,");
  std::smatch m;
  const std::string fatal = lastLine(result.err);
  ASSERT_TRUE(std::regex_match(fatal, m, kFatalLine)) << result.err;
  EXPECT_EQ(m[1], "invalid connection");
  // Ahead of it, the client's own line about the broken connection, stamped by the program,
  // naming the server's address.
  const std::regex diagnostic(
      R"(\[mysql\] \d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} connection broken: read tcp 127\.0\.0\.1:\d+: unexpected EOF\n)");
  EXPECT_TRUE(std::regex_search(result.err, diagnostic)) << result.err;
  // The isolation statement went first, on the same connection as the query.
  auto packets = server.packets();
  // Packet 0 is the client's handshake response; the commands follow it, each led by the query
  // byte 0x03.
  ASSERT_GE(packets.size(), 3u);
  EXPECT_EQ(packets[1].payload, "\x03SET SESSION TRANSACTION ISOLATION LEVEL READ UNCOMMITTED");
  EXPECT_EQ(packets[2].payload, "\x03SELECT 1");
}

// The RSA step loads OpenSSL at its first use, and OpenSSL then reads no configuration file:
// one that leaves it without a single usable algorithm changes nothing.
TEST(RowprobeAgainstFake, FullRsaLoginGivesANormalRun) {
  TempDir confDir;
  const std::string nullOnly = confDir.file("null-only.cnf");
  testing_support::writeFile(nullOnly,
                             "openssl_conf = init\n[init]\nproviders = provs\n"
                             "[provs]\nnull = null_sect\n[null_sect]\nactivate = 1\n");
  for (const std::vector<std::string>& env :
       {std::vector<std::string>{}, std::vector<std::string>{"OPENSSL_CONF=" + nullOnly}}) {
    const std::string label = env.empty() ? "no OPENSSL_CONF" : env[0];
    FakeServer server({"--greeting-plugin", "caching_sha2_password", "--sha2-cache", "full",
                       "--password", "long-enough-pass"});
    TempDir dir;
    auto result = runAgainst(server, dir, "long-enough-pass", env);
    EXPECT_EQ(result.exitCode, 0) << label << ": " << result.err;
    EXPECT_EQ(result.err, "") << label;
    // Outside the row scenarios the server sends three rows whatever --rows says, hence 3 here and
    // "3," in the file.
    EXPECT_NE(result.out.find("Number of Rows Returned: 3\n"), std::string::npos) << result.out;
    EXPECT_TRUE(server.logHas("note 1 rsa password ok")) << label;
    auto files = csvFiles(dir);
    ASSERT_EQ(files.size(), 1u) << label;
    EXPECT_EQ(lastLine(testing_support::readFile(dir.file(files[0]))).substr(0, 2), "3,");
  }
}

TEST(RowprobeAgainstFake, RefusalsStopTheRunBeforeAnyReport) {
  // The flags shape the server, the password goes to the program, and the text must equal the
  // whole message of the final error line. Five connections in the last case let a client that
  // tries again meet the same early close instead of a refused connection.
  struct Case {
    std::vector<std::string> flags;
    std::string password;
    std::string text;
  } cases[] = {
      {{"--password", "right"},
       "wrong",
       "Error 1045 (28000): Access denied for user 'u'@'127.0.0.1' (using password: YES)"},
      {{"--scenario", "local-file"}, "p", "local file 'data.csv' is not registered"},
      {{"--scenario", "close-before-greeting", "--connections", "5"},
       "p",
       "driver: bad connection"},
  };
  for (const Case& c : cases) {
    FakeServer server(c.flags);
    TempDir dir;
    auto result = runAgainst(server, dir, c.password);
    EXPECT_EQ(result.exitCode, 1) << c.text;
    // Neither the report header nor a CSV file may exist: the refusal has to come before any
    // output is begun.
    EXPECT_EQ(result.out.find("Start Time"), std::string::npos) << c.text;
    EXPECT_TRUE(csvFiles(dir).empty()) << c.text;
    std::smatch m;
    const std::string fatal = lastLine(result.err);
    ASSERT_TRUE(std::regex_match(fatal, m, kFatalLine)) << result.err;
    EXPECT_EQ(m[1], c.text);
  }
}

}  // namespace
