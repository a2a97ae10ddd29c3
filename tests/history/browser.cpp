// Headless chromium for the page tests. Every run is bounded in time and uses a fresh profile.
#include "browser.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace rowprobe::history::testing {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so a run that never wrote its network log
// still yields a BrowserRun.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs argv with standard output and error sent to files; kills its process group after
// `seconds`. True when it exited with status 0 in time.
bool runBounded(const std::vector<std::string>& args, const fs::path& out, const fs::path& err,
                int seconds) {
  std::vector<char*> argv;
  // execv wants mutable pointers and a null at the end. The pointers borrow from args, which must
  // stay unchanged until the child has started.
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    setpgid(0, 0);
    setenv("TZ", "UTC", 1);  // the page shows times in the browser's zone; tests expect UTC
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open("/dev/null", O_RDONLY);
    // The exit codes 126 and 127 are non-zero, so a failed redirection or exec reaches the caller
    // as false, like a failing program.
    if (o < 0 || e < 0 || in < 0) _exit(126);
    dup2(in, 0);
    dup2(o, 1);
    dup2(e, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // Parent and child both set the process group, so it exists whichever of them runs first.
  // Otherwise an early kill(-pid) could find no such group.
  setpgid(pid, pid);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      // The negative pid signals the whole group, so helper processes the browser started there
      // die with it. The blocking waitpid then collects the child so that no zombie remains.
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// A non-empty ROWPROBE_CHROMIUM is final: if it is not executable the result is empty, with no
// fallback to PATH. In the search the directory order comes first, so chromium-browser in an
// earlier directory beats chromium in a later one.
std::string findChromium() {
  if (const char* given = std::getenv("ROWPROBE_CHROMIUM"); given != nullptr && *given != '\0') {
    return access(given, X_OK) == 0 ? given : "";
  }
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    for (const char* name : {"chromium", "chromium-browser"}) {
      const fs::path candidate = fs::path(dir) / name;
      if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
  }
  return "";
}

BrowserRun runBrowser(const std::string& chromium, const std::string& page,
                      const std::string& workDir, const std::string& screenshot,
                      const std::string& fragment) {
  const fs::path work(workDir);
  const fs::path profile = work / "profile";
  const fs::path netLog = work / "netlog.json";
  // Clearing the profile before the run as well as after it removes what an interrupted earlier
  // run left behind. create_directories also makes workDir if it does not exist.
  fs::remove_all(profile);
  fs::create_directories(profile);
  std::vector<std::string> args = {
      chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync",
      "--disable-extensions", "--disable-default-apps", "--disable-domain-reliability",
      "--disable-client-side-phishing-detection", "--no-pings", "--disable-breakpad",
      "--disable-features=NetworkTimeServiceQuerying,OptimizationHints,MediaRouter,Translate",
      // No name resolves, so not even the browser's own background requests leave the machine.
      "--host-resolver-rules=MAP * ~NOTFOUND", "--no-proxy-server",
      "--user-data-dir=" + profile.string(), "--enable-logging=stderr", "--v=0",
      "--log-net-log=" + netLog.string(), "--virtual-time-budget=10000", "--window-size=1280,1900",
      "--hide-scrollbars"};
  if (geteuid() == 0) args.push_back("--no-sandbox");  // the sandbox refuses to run as root
  // With a screenshot no DOM dump is requested, so run.dom then holds just what the browser
  // happens to print on standard output.
  if (screenshot.empty()) {
    args.push_back("--dump-dom");
  } else {
    args.push_back("--screenshot=" + screenshot);
  }
  // A file address needs the absolute path, while callers may pass a relative one. The fragment is
  // appended as it is, so it must bring its own "#".
  args.push_back("file://" + fs::absolute(page).string() + fragment);

  BrowserRun run;
  // The outputs are read even when the run failed or was killed, so that a test can show the log.
  // Callers check finished before relying on dom.
  run.finished = runBounded(args, work / "stdout.txt", work / "stderr.txt", 60);
  run.dom = readFile(work / "stdout.txt");
  run.log = readFile(work / "stderr.txt");
  run.netLog = readFile(netLog);
  fs::remove_all(profile);
  return run;
}

std::vector<std::string> consoleLines(const std::string& log) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find(":CONSOLE") != std::string::npos) lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> pageRequests(const std::string& netLog) {
  std::vector<std::string> requests;
  static const std::string kKey = "\"initiator\":\"";
  for (size_t at = netLog.find(kKey); at != std::string::npos; at = netLog.find(kKey, at + 1)) {
    const size_t from = at + kKey.size();
    const std::string initiator = netLog.substr(from, netLog.find('"', from) - from);
    if (initiator == "not an origin") continue;
    const size_t urlAt = netLog.find("\"url\":\"", from);
    const size_t lineEnd = netLog.find('\n', from);
    // A url counts only if it comes before the end of the initiator's line; otherwise it belongs
    // to a later event and the entry gets an empty address. The 7 is the length of the "url":"
    // marker.
    std::string url =
        urlAt < lineEnd ? netLog.substr(urlAt + 7, netLog.find('"', urlAt + 7) - urlAt - 7) : "";
    requests.push_back(initiator + " -> " + url);
  }
  return requests;
}

}  // namespace rowprobe::history::testing
