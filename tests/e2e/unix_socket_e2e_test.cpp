// A server given by the path of its Unix socket, end to end: the real binary against the test
// server's socket with a password and with an account that the server checks by the
// connecting process's user, that account refused over TCP, and the socket files that answer
// nothing.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "support/harness.h"

using namespace testing_support;

namespace {

std::optional<std::string> testSocket() {
  const char* path = std::getenv("ROWPROBE_TEST_SOCKET");
  if (path == nullptr || *path == '\0') return std::nullopt;
  return std::string(path);
}

std::string reportValue(const std::string& out, const std::string& label) {
  size_t at = out.find("\n" + label + ": ");
  if (at == std::string::npos) return "";
  at += label.size() + 3;
  return out.substr(at, out.find('\n', at) - at);
}

std::string statisticsText(const TempDir& dir) {
  for (const std::string& name : listDir(dir.path())) {
    if (name.rfind("rowprobe_", 0) == 0) return readFile(dir.file(name));
  }
  return "";
}

// The fixtures' account for logins through the socket, where the server sees localhost.
const char* kLocalAccount = "rp_local";

class UnixSocketRun : public testing::Test {
 protected:
  void SetUp() override {
    if (!testSocket()) GTEST_SKIP() << "no test server socket";
    socket = *testSocket();
    config.server = socket;
    config.port = "1";  // ignored for a socket
    config.user = kLocalAccount;
    config.password = "local-secret";
    config.isolationLevel = "";
  }
  ProcessResult run(const TempDir& dir, const std::vector<std::string>& prefix = {}) {
    writeFile(dir.file("config.yaml"), configYaml(config));
    std::vector<std::string> argv = prefix;
    argv.push_back(rowprobeBinary());
    return runProcess(argv, dir.path());
  }

  std::string socket;
  TestConfig config;
};

// The port is ignored; the isolation statement and the query share the socket's session; the
// statistics file names the server as written.
TEST_F(UnixSocketRun, LogsInWithAPassword) {
  TempDir dir;
  config.isolationLevel = "READ UNCOMMITTED";
  config.query =
      "SELECT 1 FROM DUAL WHERE CURRENT_USER() = 'rp_local@localhost' AND "
      "@@session.tx_isolation = 'READ-UNCOMMITTED'";
  ProcessResult r = run(dir);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(reportValue(r.out, "Number of Rows Returned"), "1") << r.out;
  EXPECT_NE(statisticsText(dir).find("server:\t\t" + socket + ";\n"), std::string::npos)
      << statisticsText(dir);

  config.password = "wrong";
  ProcessResult denied = run(dir);
  EXPECT_EQ(denied.exitCode, 1);
  EXPECT_EQ(fatalText(denied),
            "Error 1045 (28000): Access denied for user 'rp_local'@'localhost' (using password: "
            "YES)");
}

// A system user of the test's own, removed again with its accounts.
class OsUser {
 public:
  explicit OsUser(std::string name) : name_(std::move(name)) {
    // A user left by a killed run of the same process number is taken over.
    if (::getpwnam(name_.c_str()) == nullptr) {
      ProcessResult r = runProcess(
          {"useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", name_}, "/");
      created_ = r.exitCode == 0;
    } else {
      created_ = true;
    }
    if (const passwd* pw = ::getpwnam(name_.c_str())) {
      uid_ = pw->pw_uid;
      gid_ = pw->pw_gid;
    }
  }
  ~OsUser() {
    if (created_) (void)runProcess({"userdel", name_}, "/");
  }
  bool ok() const { return created_ && uid_ != 0; }
  // The command prefix that runs a program as this user and group, with no other groups.
  std::vector<std::string> runAs() const {
    return {"/usr/bin/setpriv", "--reuid=" + std::to_string(uid_),
            "--regid=" + std::to_string(gid_), "--clear-groups"};
  }

 private:
  std::string name_;
  bool created_ = false;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

// MariaDB's unix_socket: the account's name must be the connecting process's user. Through
// the socket, run as that user, it logs in without a password; run as another user it is
// refused; over TCP it is refused with the server's unchanged text.
TEST_F(UnixSocketRun, PeerCredentialAccountAsItsOsUser) {
  if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "needs root and setpriv to run as a user of its own";
  }
  // Per process, so that runs of other checkouts on this machine keep their own.
  const std::string name = "rp_sock_" + std::to_string(::getpid());
  OsUser user(name);
  ASSERT_TRUE(user.ok());
  adminSql("CREATE USER IF NOT EXISTS " + name + "@localhost IDENTIFIED VIA unix_socket;" +
           "CREATE USER IF NOT EXISTS " + name + "@'127.0.0.1' IDENTIFIED VIA unix_socket;" +
           "GRANT SELECT ON rowprobe_test.* TO " + name + "@localhost, " + name + "@'127.0.0.1';");
  struct Cleanup {
    std::string name;
    ~Cleanup() {
      adminSql("DROP USER IF EXISTS " + name + "@localhost, " + name + "@'127.0.0.1';");
    }
  } cleanup{name};
  // The user must reach the socket through its directory, and write its statistics file.
  const std::string socketDir = socket.substr(0, socket.rfind('/'));
  struct stat st {};
  ASSERT_EQ(::stat(socketDir.c_str(), &st), 0);
  ASSERT_EQ(::chmod(socketDir.c_str(), (st.st_mode & 07777) | 0011), 0);
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);

  config.user = name;
  config.password = "";
  config.query = "SELECT 1 FROM DUAL WHERE CURRENT_USER() = '" + name + "@localhost'";
  ProcessResult asUser = run(dir, user.runAs());
  EXPECT_EQ(asUser.exitCode, 0) << asUser.err;
  EXPECT_EQ(asUser.err, "");
  EXPECT_EQ(reportValue(asUser.out, "Number of Rows Returned"), "1") << asUser.out;

  ProcessResult asRoot = run(dir);
  EXPECT_EQ(asRoot.exitCode, 1);
  EXPECT_EQ(fatalText(asRoot),
            "Error 1698 (28000): Access denied for user '" + name + "'@'localhost'");

  config.server = "127.0.0.1";
  config.port = "";
  ProcessResult overTcp = run(dir, user.runAs());
  EXPECT_EQ(overTcp.exitCode, 1);
  EXPECT_EQ(fatalText(overTcp),
            "Error 1698 (28000): Access denied for user '" + name + "'@'127.0.0.1'");
}

// Each failure names the socket as written and the system's reason; nothing is reported.
TEST_F(UnixSocketRun, SocketsThatAnswerNothing) {
  TempDir files;
  const std::string regular = files.file("regular");
  writeFile(regular, "");
  const std::string stale = files.file("stale.sock");
  {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, stale.c_str(), stale.size() + 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    ::close(fd);  // the file stays, as a server that died leaves it
  }
  struct Case {
    std::string server;
    std::string failure;
  };
  const Case cases[] = {
      {"/run/rowprobe-test/absent/mysqld.sock",
       "dial unix /run/rowprobe-test/absent/mysqld.sock: connect: no such file or directory"},
      {regular, "dial unix " + regular + ": connect: connection refused"},
      {stale, "dial unix " + stale + ": connect: connection refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server);
    TempDir dir;
    config.server = c.server;
    ProcessResult r = run(dir);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(fatalText(r), c.failure) << r.err;
    EXPECT_EQ(r.out.find("Number of Rows"), std::string::npos);
  }
}

// Client options over the socket: a time-out as over TCP, naming the socket; TLS refused at
// open, before any connection.
TEST_F(UnixSocketRun, OptionsOverTheSocket) {
  TempDir dir;
  config.database = "rowprobe_test?read-timeout=1s";
  config.query = "SELECT SLEEP(5)";
  auto start = std::chrono::steady_clock::now();
  ProcessResult slow = run(dir);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(slow.exitCode, 1);
  // What follows the socket's name is the time-out's own business (the option may be named).
  const std::string expected = "read unix " + socket + ": i/o timeout";
  EXPECT_EQ(fatalText(slow).substr(0, expected.size()), expected) << slow.err;
  EXPECT_LT(seconds, 4.0);

  config.database = "rowprobe_test?ssl-mode=REQUIRED";
  config.query = "SELECT 1";
  ProcessResult tls = run(dir);
  EXPECT_EQ(tls.exitCode, 1);
  EXPECT_EQ(fatalText(tls), "invalid DSN: ssl-mode REQUIRED does not apply to the Unix socket " +
                                socket + " (TLS is used over TCP only)");
}

}  // namespace
