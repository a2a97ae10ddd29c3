// Listeners that accept without answering, or do not accept at all.
#include "listeners.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace testing_support {
namespace {

// Sets up loopback peers that make a client wait: SilentListener lets connections complete and
// never writes to them, while FullBacklogListener fills its queue until a further connect stays
// pending. Both get their socket from listenLocal, which binds port 0 so that the system picks a
// free port, then reads it back with getsockname. timeOutCases pairs such ports with an option and
// the failure text expected, and scriptedServerConfig puts options into a config.
int listenLocal(int backlog, int* port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(fd);
    throw std::runtime_error("listen failed");
  }
  *port = ntohs(a.sin_port);
  return fd;
}

// Starts a non-blocking connect; true when it completes within waitMs.
bool connectsWithin(int port, int waitMs, int* fdOut) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  *fdOut = fd;
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
  pollfd p{fd, POLLOUT, 0};
  // 0 means the connect was still pending when waitMs ran out; the socket stays in *fdOut either
  // way, for the caller to close.
  return ::poll(&p, 1, waitMs) == 1;
}

}  // namespace

SilentListener::SilentListener() {
  fd_ = listenLocal(16, &port_);
}
SilentListener::~SilentListener() {
  for (int fd : accepted_) ::close(fd);
  ::close(fd_);
}

// Accepts whatever is queued now and returns the total since construction, not just the new ones.
// Accepted sockets stay open until the destructor, so the client sees no hang-up.
int SilentListener::connections() {
  for (int i = 0; i < 1000; ++i) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) != 1) break;  // nothing queued: accept would wait
    int fd = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) break;
    accepted_.push_back(fd);
  }
  return static_cast<int>(accepted_.size());
}

FullBacklogListener::FullBacklogListener() {
  fd_ = listenLocal(0, &port_);
  // A backlog of 0 still admits a connection or two; fill until one stays pending.
  for (int i = 0; i < 16 && !full_; ++i) {
    int fd = -1;
    // An unfinished connect marks the queue full, but not when socket() itself failed and left fd
    // at -1.
    if (!connectsWithin(port_, 300, &fd)) full_ = fd >= 0;
    // Kept, the pending one included, so that the destructor can close them all.
    if (fd >= 0) fillers_.push_back(fd);
  }
}

FullBacklogListener::~FullBacklogListener() {
  for (int fd : fillers_) ::close(fd);
  ::close(fd_);
}

std::vector<TimeOutCase> timeOutCases(int silentPort, int fullBacklogPort, int stallingPort) {
  // Each text names the option whose limit ran out.
  const auto failure = [](const char* op, int port, const char* option) {
    return std::string(op) + " tcp 127.0.0.1:" + std::to_string(port) + ": i/o timeout (" + option +
           ")";
  };
  return {
      {"accepted, never greeted", silentPort, "connect-timeout=1s", 1.0,
       failure("read", silentPort, "connect-timeout=1s"), ""},
      {"connect never completes", fullBacklogPort, "connect-timeout=800ms", 0.8,
       failure("dial", fullBacklogPort, "connect-timeout=800ms"), ""},
      {"rows stop arriving", stallingPort, "read-timeout=1.5", 1.5,
       failure("read", stallingPort, "read-timeout=1.5s"), "2"},
  };
}

TestConfig scriptedServerConfig(int port, const std::string& options) {
  TestConfig config;
  config.port = std::to_string(port);
  config.user = "u";
  config.password = "p";
  // The options ride behind the database name, as in "d?read-timeout=1.5".
  config.database = "d?" + options;
  config.isolationLevel = "";
  return config;
}

}  // namespace testing_support
