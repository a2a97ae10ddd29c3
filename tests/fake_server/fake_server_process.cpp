// Process handling for the fake server: a bounded wait for its port line, kill and reap on
// every path out of a test.
#include "fake_server_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/hex.h"

namespace fake_test {

// Starts the fake server as a child process, learns its port from the first line on its standard
// output, and afterwards observes it only through its log file. The constructor returns once the
// port is known or throws; the destructor kills and reaps a child that is still held. pid_ carries
// that state: -1 means there is nothing left to signal. The log readers parse the file anew on
// each call, so a running server can be polled.
std::string fakeServerBinary() {
  return FAKE_SERVER_PATH;
}

FakeServer::FakeServer(std::vector<std::string> flags, int maxSeconds) {
  flags.insert(flags.begin(), fakeServerBinary());
  flags.push_back("--log");
  flags.push_back(dir_.file("packets.log"));
  flags.push_back("--max-seconds");
  flags.push_back(std::to_string(maxSeconds));
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    // These pointers refer to the strings in flags, which must stay unchanged until execv.
    std::vector<char*> argv;
    for (auto& f : flags) argv.push_back(f.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Leaves without running the exit handlers or flushing the buffers copied from the test
    // process.
    _exit(127);
  }
  // With our copy of the write end closed, a child that dies early gives end of file instead of a
  // wait for the full 20 seconds.
  close(out[1]);
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (line.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    pollfd p{out[0], POLLIN, 0};
    char buf[64];
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  if (line.rfind("PORT ", 0) != 0) {
    // The destructor does not run when a constructor throws, so the child is reaped here.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    throw std::runtime_error("fake server did not start: " + line);
  }
  // "PORT 40123\n" leaves "40123\n", and stoi stops at the newline.
  port_ = std::stoi(line.substr(5));
}

FakeServer::~FakeServer() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

// Polls every 20 ms, so 10 seconds are 500 tries. Clearing pid_ keeps the destructor from
// signalling a number that the system may have reused.
bool FakeServer::waitExit(int seconds) {
  if (pid_ <= 0) return true;
  for (int i = 0; i < seconds * 50; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::vector<std::string> FakeServer::logLines() const {
  std::vector<std::string> lines;
  std::istringstream in(testing_support::readFile(dir_.file("packets.log")));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<LoggedPacket> FakeServer::packets() const {
  std::vector<LoggedPacket> out;
  for (const std::string& line : logLines()) {
    std::istringstream in(line);
    std::string kind, hex;
    LoggedPacket p;
    size_t size = 0;
    in >> kind >> p.connection >> p.seq >> size >> hex;
    // Lines of other kinds do not fill all the fields; they are dropped before the payload is
    // decoded.
    if (kind != "recv") continue;
    p.payload = testing_support::fromHex(hex);
    out.push_back(std::move(p));
  }
  return out;
}

int FakeServer::connectionCount() const {
  int n = 0;
  for (const std::string& line : logLines()) n += line.rfind("conn ", 0) == 0;
  return n;
}

bool FakeServer::logHas(const std::string& line) const {
  for (const std::string& l : logLines()) {
    // The whole line must match, including the connection number.
    if (l == line) return true;
  }
  return false;
}

}  // namespace fake_test

namespace fake_test {

bool FakeServer::waitForLine(const std::string& line, int seconds) const {
  for (int i = 0; i < seconds * 50; ++i) {
    if (logHas(line)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace fake_test
