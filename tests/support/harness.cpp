// Implementation of the shared test helpers.
#include "support/harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Gives the end-to-end suites their plumbing: runProcess forks a child, collects its two output
// streams under a time limit and reports how it ended, and runRowprobe and adminSql are built on
// it. TempDir owns scratch directories, and the port and binary lookups read the environment at
// each call. A failed mkdtemp, pipe or fork surfaces as std::runtime_error, while a command's own
// failure stays in the ProcessResult, except in adminSql, which throws.
extern char** environ;

namespace testing_support {

TempDir::TempDir() {
  std::string tmpl = std::filesystem::temp_directory_path().string() + "/rowprobe-test.XXXXXX";
  // mkdtemp replaces the X's in place, so it needs the string's own writable buffer; afterwards
  // tmpl holds the real name.
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // With an error code passed in, file system errors are reported there instead of being thrown
  // out of a destructor.
  std::error_code ec;
  // Tests may drop permissions inside; give them back so removal works.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& cwd,
                         const std::vector<std::string>& extraEnv, int timeoutSeconds) {
  int outPipe[2], errPipe[2];
  // Closed on exec: a child another thread starts meanwhile must not keep this child's pipe
  // open, or the reader below waits for that child too (dup2 clears it on 1 and 2).
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    close(outPipe[0]);
    close(errPipe[0]);
    // 127 is also the status after a failed exec, so a bad cwd and a missing program look alike to
    // the caller. _exit skips the exit handlers and stdio buffers copied from the parent.
    if (chdir(cwd.c_str()) != 0) _exit(127);
    for (const auto& e : extraEnv) putenv(strdup(e.c_str()));
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  // The parent must drop its write ends, or read would never see end of file once the child is
  // gone.
  close(outPipe[1]);
  close(errPipe[1]);
  ProcessResult result;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  char buf[65536];
  while (open > 0) {
    // The time left is worked out anew on each pass, so a child that keeps writing cannot stretch
    // the limit.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) {
      result.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    int r = poll(fds, 2, static_cast<int>(left));
    if (r < 0) continue;
    for (auto& f : fds) {
      // POLLHUP counts as readable: once the writer is gone, read still hands over what is
      // buffered and then returns 0, which closes this end. A closed entry has fd -1, which poll
      // ignores.
      if (f.fd < 0 || !(f.revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(f.fd, buf, sizeof buf);
      if (n <= 0) {
        close(f.fd);
        f.fd = -1;
        --open;
      } else {
        (f.fd == outPipe[0] ? result.out : result.err).append(buf, static_cast<size_t>(n));
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);
  int status = 0;
  // Reaps the child after a kill too, so no zombie is left; exitCode is set only for a normal exit
  // and otherwise keeps its -1.
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

std::string rowprobeBinary() {
  const char* bin = std::getenv("ROWPROBE_BIN");
#ifdef ROWPROBE_BIN_PATH
  if (bin == nullptr) bin = ROWPROBE_BIN_PATH;
#endif
  if (bin == nullptr) throw std::runtime_error("ROWPROBE_BIN not set");
  return bin;
}

ProcessResult runRowprobe(const std::string& cwd, const std::vector<std::string>& extraEnv,
                          int timeoutSeconds) {
  return runProcess({rowprobeBinary()}, cwd, extraEnv, timeoutSeconds);
}

std::vector<std::string> unprivilegedRowprobe() {
  if (::geteuid() != 0) return {rowprobeBinary()};
  if (::access("/usr/bin/setpriv", X_OK) != 0) return {};
  return {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", rowprobeBinary()};
}

namespace {

std::optional<int> portFrom(const char* variable) {
  const char* port = std::getenv(variable);
  // A variable set to the empty string counts as absent, like an unset one.
  if (port == nullptr || *port == '\0') return std::nullopt;
  return std::atoi(port);
}

}  // namespace

std::optional<int> testServerPort() {
  return portFrom("ROWPROBE_TEST_PORT");
}

std::optional<int> tlsServerPort() {
  return portFrom("ROWPROBE_TLS_PORT");
}

std::string adminSql(const std::string& sql) {
  const char* cnf = std::getenv("ROWPROBE_TEST_CNF");
  if (cnf == nullptr) throw std::runtime_error("ROWPROBE_TEST_CNF not set");
  TempDir dir;
  // Going through a file keeps the SQL clear of shell quoting; the relative in.sql resolves
  // because the command runs in dir.
  writeFile(dir.file("in.sql"), sql);
  ProcessResult r = runProcess(
      {"sh", "-c", std::string("mariadb --defaults-file='") + cnf + "' -uroot -N -B < in.sql"},
      dir.path(), {}, 120);
  if (r.exitCode != 0) throw std::runtime_error("adminSql failed: " + r.err);
  return r.out;
}

namespace {

std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

std::string configYaml(const TestConfig& c) {
  std::string port = c.port;
  // Without a test server the port becomes 1, so the text is still a complete config.
  if (port.empty()) port = std::to_string(testServerPort().value_or(1));
  std::ostringstream out;
  out << "db_type: " << quoted(c.dbType) << "\n"
      << "server: " << quoted(c.server) << "\n"
      << "port: " << port << "\n"
      << "user: " << quoted(c.user) << "\n"
      << "password: " << quoted(c.password) << "\n"
      << "database: " << quoted(c.database) << "\n"
      << "query: " << quoted(c.query) << "\n"
      << "isolation_level: " << quoted(c.isolationLevel) << "\n";
  return out.str();
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  // "a\n\nb" gives "a" and an empty line; b has no line feed to end it and is dropped.
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    out.push_back(text.substr(start, end - start));
  return out;
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string fatalText(const ProcessResult& result) {
  const std::string& err = result.err;
  // Starting at size - 2 steps over the final line feed, so the search finds the one before the
  // last line: "x\n2025/03/02 09:05:07 boom\n" leaves the line that starts at 2025.
  const size_t at = err.rfind('\n', err.size() >= 2 ? err.size() - 2 : 0);
  std::string line = err.substr(at == std::string::npos ? 0 : at + 1);
  // The stamp with its space takes 20 characters, so a shorter line than 21 has nothing after it.
  if (line.size() < 21) return "";
  line = line.substr(20);
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

std::vector<std::string> listDir(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(path))
    names.push_back(e.path().filename().string());
  // Directory iteration has no specified order; sorting lets callers compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace testing_support
