// The real binary with certificate and key files it cannot use: each fails at once with a
// text naming the cause, before any connection is opened, and nothing is ever asked of a
// person (an encrypted key at a terminal, or with standard input left open). Also the CA
// file given to a mode that would not check the certificate with it.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/harness.h"
#include "support/listeners.h"
#include "support/tls_certs.h"

using namespace testing_support;

namespace {

using Clock = std::chrono::steady_clock;

// A file that cannot be used only needs a glance at the disk: well under this.
constexpr double kAtOnceSeconds = 5.0;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A directory holding copies of the test certificates and a few broken files.
struct CertFixture {
  TempDir dir;
  CertFixture() {
    namespace fs = std::filesystem;
    for (const char* f : {"ca.pem", "client.pem", "client-key.pem", "server-key.pem"}) {
      fs::copy_file(certDir() + "/" + f, dir.file(f));
    }
    writeFile(dir.file("garbage.pem"), "this is not a certificate\n");
    writeFile(dir.file("empty.pem"), "");
    fs::create_directory(dir.file("a-directory"));
    writeFile(dir.file("locked.pem"), readFile(dir.file("client-key.pem")));
    fs::permissions(dir.file("locked.pem"), fs::perms::none);
    ProcessResult enc = runProcess({"openssl", "pkey", "-in", "client-key.pem", "-aes256",
                                    "-passout", "pass:a-passphrase", "-out", "encrypted-key.pem"},
                                   dir.path());
    if (enc.exitCode != 0) throw std::runtime_error("openssl pkey failed: " + enc.err);
    // Another user may enter and read (the unreadable case runs as one), not write.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
    for (const char* f : {"ca.pem", "client.pem", "client-key.pem", "server-key.pem", "garbage.pem",
                          "empty.pem", "encrypted-key.pem"}) {
      fs::permissions(dir.file(f), fs::perms::owner_read | fs::perms::owner_write |
                                       fs::perms::group_read | fs::perms::others_read);
    }
  }
  void configure(int port, const std::string& options) const {
    TestConfig config;
    config.port = std::to_string(port);
    config.database = "rowprobe_test?" + options;
    config.isolationLevel = "";
    writeFile(dir.file("config.yaml"), configYaml(config));
    std::filesystem::permissions(dir.file("config.yaml"), std::filesystem::perms::owner_read |
                                                              std::filesystem::perms::owner_write |
                                                              std::filesystem::perms::others_read);
  }
};

const std::string kVerify = "ssl-mode=VERIFY_IDENTITY&ssl-ca=";
const std::string kClient = "ssl-mode=REQUIRED&ssl-cert=client.pem&ssl-key=";

std::string fileFailure(const char* option, const char* file, const char* reason) {
  return std::string("tls: cannot use ") + option + " file \"" + file + "\": " + reason;
}

// One bad file given to one option, the others good; the failure names that file.
struct FileCase {
  const char* name;
  const char* option;  // ssl-ca, ssl-cert or ssl-key
  const char* file;
  const char* reason;  // the failure line's text after the file
  bool unprivileged = false;
  std::string more = "";  // further options after the file's
  std::string options() const {
    const std::string given = option;
    if (given == "ssl-ca") return kVerify + file + more;
    if (given == "ssl-cert")
      return "ssl-mode=REQUIRED&ssl-cert=" + std::string(file) + "&ssl-key=client-key.pem" + more;
    return kClient + file + more;
  }
};

// The listener never greets: were the files read only after connecting, the run would
// connect, then wait out its connect-timeout. They are read first, so nothing connects.
TEST(TlsFiles, EachBadFileFailsAtOnceBeforeAnyConnection) {
  const char* kMissing = "No such file or directory";
  const char* kDenied = "Permission denied";
  const char* kDirectory = "Is a directory";
  const char* kNotCertificate = "not a PEM certificate";
  const char* kNotKey = "not a PEM private key";
  const FileCase cases[] = {
      {"CA file missing", "ssl-ca", "absent.pem", kMissing},
      {"CA file unreadable", "ssl-ca", "locked.pem", kDenied, true},
      {"CA file not PEM", "ssl-ca", "garbage.pem", kNotCertificate},
      {"CA file empty", "ssl-ca", "empty.pem", kNotCertificate},
      {"CA file a key", "ssl-ca", "client-key.pem", kNotCertificate},
      {"CA file a directory", "ssl-ca", "a-directory", kDirectory},
      {"certificate missing", "ssl-cert", "absent.pem", kMissing},
      {"certificate not PEM", "ssl-cert", "garbage.pem", kNotCertificate},
      {"certificate unreadable", "ssl-cert", "locked.pem", kDenied, true},
      {"key missing", "ssl-key", "absent.pem", kMissing},
      {"key unreadable", "ssl-key", "locked.pem", kDenied, true},
      {"key not PEM", "ssl-key", "garbage.pem", kNotKey},
      {"key a certificate", "ssl-key", "client.pem", kNotKey},
      {"key a directory", "ssl-key", "a-directory", kDirectory},
      {"key of another certificate", "ssl-key", "server-key.pem",
       "the key does not match the certificate"},
      {"key encrypted", "ssl-key", "encrypted-key.pem",
       "the key is encrypted with a passphrase, which is never asked for"},
      // The CA's check comes first, then the client's pair: the first bad file is named.
      {"CA and key both bad", "ssl-ca", "garbage.pem", kNotCertificate, false,
       "&ssl-cert=client.pem&ssl-key=absent.pem"},
  };
  const std::vector<std::string> unprivileged = unprivilegedRowprobe();
  ASSERT_FALSE(unprivileged.empty()) << "root, and no setpriv";
  CertFixture fixture;
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    SilentListener listener;
    fixture.configure(listener.port(), c.options() + "&connect-timeout=3s");
    auto start = Clock::now();
    ProcessResult r = c.unprivileged ? runProcess(unprivileged, fixture.dir.path(), {}, 30)
                                     : runRowprobe(fixture.dir.path(), {}, 30);
    const double seconds = secondsSince(start);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(fatalText(r), fileFailure(c.option, c.file, c.reason)) << r.err;
    EXPECT_EQ(r.out.find("Start Time"), std::string::npos);
    EXPECT_EQ(listener.connections(), 0);
    EXPECT_LT(seconds, kAtOnceSeconds);
  }
}

// What a run wrote to a terminal, and how it ended.
struct TerminalRun {
  std::string output;
  int exitCode = -1;
  bool endedByItself = false;
  double seconds = 0;
};

// Waits a moment for a child whose output has ended; stops it if it does not end. Whether
// it ended by itself, and its status.
bool reap(pid_t pid, int* status) {
  for (int i = 0; i < 40; ++i) {
    if (waitpid(pid, status, WNOHANG) == pid) return true;
    usleep(50000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, status, 0);
  return false;
}

// Runs rowprobe on a pseudo-terminal that is its controlling terminal and standard input;
// nothing is ever typed. A run that waits for a person is killed after waitSeconds.
TerminalRun runOnTerminal(const std::string& cwd, int waitSeconds) {
  TerminalRun run;
  int master = -1;
  const std::string binary = rowprobeBinary();
  auto start = Clock::now();
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(127);
    execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  auto deadline = start + std::chrono::seconds(waitSeconds);
  char buf[4096];
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // EIO once the child's side is closed
    run.output.append(buf, static_cast<size_t>(n));
  }
  int status = 0;
  run.endedByItself = reap(pid, &status);
  run.seconds = secondsSince(start);
  close(master);
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  return run;
}

// Runs rowprobe without a terminal, its standard input a pipe that stays open and silent.
TerminalRun runWithOpenInput(const std::string& cwd, int waitSeconds) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe failed");
  const std::string binary = rowprobeBinary();
  auto start = Clock::now();
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    setsid();  // no controlling terminal: /dev/tty cannot be opened
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(in[1]);
    close(out[0]);
    if (chdir(cwd.c_str()) != 0) _exit(127);
    execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  TerminalRun run;
  auto deadline = start + std::chrono::seconds(waitSeconds);
  char buf[4096];
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    run.output.append(buf, static_cast<size_t>(n));
  }
  int status = 0;
  run.endedByItself = reap(pid, &status);
  run.seconds = secondsSince(start);
  close(in[1]);
  close(out[0]);
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  return run;
}

// An encrypted key is refused before anything is asked: at a terminal, no prompt appears and
// the run does not wait for typing; with standard input open, nothing is read from it. Against
// the TLS server (where the login would reach the key) and a listener (which shows that no
// connection was opened).
TEST(TlsFiles, EncryptedKeyNeverWaitsForAPerson) {
  const std::string failure =
      fileFailure("ssl-key", "encrypted-key.pem",
                  "the key is encrypted with a passphrase, which is never asked for");
  const std::optional<int> tlsPort = tlsServerPort();
  CertFixture fixture;
  for (bool tlsServer : {false, true}) {
    if (tlsServer && !tlsPort) continue;
    for (bool terminal : {true, false}) {
      SCOPED_TRACE(std::string(terminal ? "on a terminal" : "standard input open") +
                   (tlsServer ? ", TLS server" : ", listener"));
      SilentListener listener;
      fixture.configure(tlsServer ? *tlsPort : listener.port(),
                        kClient + "encrypted-key.pem&connect-timeout=3s");
      TerminalRun run = terminal ? runOnTerminal(fixture.dir.path(), 15)
                                 : runWithOpenInput(fixture.dir.path(), 15);
      EXPECT_TRUE(run.endedByItself) << run.output;
      EXPECT_EQ(run.exitCode, 1) << run.output;
      EXPECT_NE(run.output.find(failure), std::string::npos) << run.output;
      EXPECT_EQ(run.output.find("phrase:"), std::string::npos) << run.output;
      EXPECT_LT(run.seconds, kAtOnceSeconds);
      EXPECT_EQ(listener.connections(), 0);
    }
  }
}

// A CA file is a promise that the server is checked; the modes that check nothing refuse
// it instead of ignoring it, before any connection.
TEST(TlsFiles, CaFileWithAModeThatDoesNotVerifyIsRefused) {
  CertFixture fixture;
  for (const char* mode : {"REQUIRED", "PREFERRED", "required"}) {
    SCOPED_TRACE(mode);
    SilentListener listener;
    fixture.configure(listener.port(),
                      std::string("ssl-mode=") + mode + "&ssl-ca=ca.pem&connect-timeout=3s");
    ProcessResult r = runRowprobe(fixture.dir.path(), {}, 30);
    const std::string canonical = std::string(mode) == "required" ? "REQUIRED" : mode;
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(fatalText(r),
              "invalid DSN: ssl-ca is used only by ssl-mode VERIFY_CA or "
              "VERIFY_IDENTITY; ssl-mode " +
                  canonical + " does not check the server's certificate")
        << r.err;
    EXPECT_EQ(listener.connections(), 0);
  }
}

// The same files that fail above work when they are right: the pair logs in to an account
// that requires a client certificate, checked against the CA, against the TLS test server.
TEST(TlsFiles, GoodFilesLogInToTheTlsServer) {
  const std::optional<int> port = tlsServerPort();
  if (!port) GTEST_SKIP() << "no TLS test server";
  CertFixture fixture;
  TestConfig config;
  config.port = std::to_string(*port);
  config.user = "rp_x509";
  config.password = "x509-secret";
  config.isolationLevel = "";
  config.database =
      "rowprobe_test?" + kVerify + "ca.pem&ssl-cert=client.pem&ssl-key=client-key.pem";
  config.query = "SHOW STATUS WHERE Variable_name = 'Ssl_cipher' AND Value <> ''";
  writeFile(fixture.dir.file("config.yaml"), configYaml(config));
  ProcessResult r = runRowprobe(fixture.dir.path(), {}, 60);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("\nNumber of Rows Returned: 1\n"), std::string::npos) << r.out;
}

}  // namespace
