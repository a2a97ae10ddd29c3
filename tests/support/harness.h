// Test helpers shared by the end-to-end suites: temporary directories, running the real
// binary with a time limit, and the address of the throwaway test server.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// A fresh directory under the system's temporary directory, removed with its content.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct ProcessResult {
  int exitCode = -1;  // -1 when killed by a signal or the time limit
  int signal = 0;
  bool timedOut = false;
  std::string out;
  std::string err;
};

// Runs argv[0] in cwd with the given extra environment ("NAME=value"), killing it after
// timeoutSeconds. Standard input is empty.
ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& cwd,
                         const std::vector<std::string>& extraEnv = {}, int timeoutSeconds = 60);

// Runs the rowprobe binary built alongside the tests.
ProcessResult runRowprobe(const std::string& cwd, const std::vector<std::string>& extraEnv = {},
                          int timeoutSeconds = 60);

std::string rowprobeBinary();

// Root reads any file whatever its mode, so a run that must meet an unreadable file is made
// as nobody (uid 65534) through setpriv when the tests run as root: the argv of that run.
// Empty when it is needed and setpriv is missing.
std::vector<std::string> unprivilegedRowprobe();

// The last line of standard error after its time stamp ("YYYY/MM/DD hh:mm:ss "), without its
// line feed: the failure text of a run that ended with one.
std::string fatalText(const ProcessResult& result);

// The test server's port (ROWPROBE_TEST_PORT), absent when no server was started.
std::optional<int> testServerPort();
// The TLS test server's port (ROWPROBE_TLS_PORT), absent when none was started.
std::optional<int> tlsServerPort();

// Runs SQL as root through the test server's socket with the mariadb client; returns its
// standard output (tab-separated, no column names). Throws on failure.
std::string adminSql(const std::string& sql);

// A config.yaml text for the test server; fields are written double-quoted and escaped.
struct TestConfig {
  std::string dbType = "mysql";
  std::string server = "127.0.0.1";
  std::string port;  // empty: the test server's port
  std::string user = "rp";
  std::string password = "rp-secret";
  std::string database = "rowprobe_test";
  std::string query = "SELECT 1";
  std::string isolationLevel = "READ UNCOMMITTED";
};
std::string configYaml(const TestConfig& config);

std::string readFile(const std::string& path);
// The lines of a text, each without its line feed; a last line without one is left out.
std::vector<std::string> splitLines(const std::string& text);
void writeFile(const std::string& path, const std::string& content);
std::vector<std::string> listDir(const std::string& path);

// The environment of a run with a library preloaded (faketime, a test shim): local time is
// UTC, and a sanitizer build is told the preload ahead of its runtime is fine.
inline const std::vector<std::string> preloadEnv = {"TZ=UTC",
                                                    "ASAN_OPTIONS=verify_asan_link_order=0"};

}  // namespace testing_support
