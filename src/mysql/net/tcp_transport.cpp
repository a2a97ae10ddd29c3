// TCP sockets: name resolution, connecting with the connection's socket options, reading,
// writing and the non-blocking look at an idle connection.
#include "mysql/net/tcp_transport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "mysql/net/socket_wait.h"
#include "mysql/net/tcp_address.h"
#include "mysql/text/errors.h"

namespace mysql::detail {
namespace {

constexpr int kKeepAliveSeconds = 15;

// The system's reason in lower case, as network failures read elsewhere.
std::string reasonText(int err) {
  std::string s = std::strerror(err);
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

bool wouldBlock(int err) {
  return err == EAGAIN || err == EWOULDBLOCK;
}

// Without a time-out, reads and writes block in the system as they always did; with one, they
// try without blocking first and wait with poll only when the socket is not ready, so data
// that is already there costs no extra call.
class TcpTransport : public Transport {
 public:
  TcpTransport(int fd, std::string peer, const IoTimeouts& timeouts)
      : fd_(fd), peer_(std::move(peer)) {
    setTimeouts(timeouts);
  }
  ~TcpTransport() override { close(); }

  Result<size_t> read(char* buffer, size_t capacity) override {
    for (;;) {
      ssize_t n = ::recv(fd_, buffer, capacity, readFlags_);
      if (n >= 0) return static_cast<size_t>(n);
      if (errno == EINTR) continue;
      if (readFlags_ != 0 && wouldBlock(errno)) {
        WaitResult w = waitReady(static_cast<uintptr_t>(fd_), WaitFor::Readable, timeouts_.read,
                                 timeouts_.deadline);
        if (w == WaitResult::Ready) continue;
        if (w == WaitResult::TimedOut) return ioTimeout("read", peer_);
      }
      return Status::failure(Kind::InvalidConnection, "read tcp: " + reasonText(errno));
    }
  }

  Status write(const char* data, size_t size) override {
    size_t sent = 0;
    while (sent < size) {
      ssize_t n = ::send(fd_, data + sent, size - sent, writeFlags_);
      if (n < 0) {
        if (errno == EINTR) continue;
        if ((writeFlags_ & MSG_DONTWAIT) != 0 && wouldBlock(errno)) {
          WaitResult w = waitReady(static_cast<uintptr_t>(fd_), WaitFor::Writable, timeouts_.write,
                                   timeouts_.deadline);
          if (w == WaitResult::Ready) continue;
          if (w == WaitResult::TimedOut) return ioTimeout("write", peer_);
        }
        return Status::failure(sent == 0 ? Kind::BadConnection : Kind::InvalidConnection,
                               "write tcp: " + reasonText(errno));
      }
      sent += static_cast<size_t>(n);
    }
    return okStatus();
  }

  void setTimeouts(const IoTimeouts& timeouts) override {
    timeouts_ = timeouts;
    readFlags_ = timeouts.read.count() > 0 || timeouts.hasDeadline() ? MSG_DONTWAIT : 0;
    writeFlags_ = MSG_NOSIGNAL;
    if (timeouts.write.count() > 0 || timeouts.hasDeadline()) writeFlags_ |= MSG_DONTWAIT;
  }

  Status checkIdle() override {
    char byte = 0;
    ssize_t n = ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0) return Status::failure(Kind::BadConnection, "EOF");
    if (n > 0) return Status::failure(Kind::BadConnection, "unexpected read from socket");
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return okStatus();
    return Status::failure(Kind::BadConnection, reasonText(errno));
  }

  void close() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  std::string peer_;  // "127.0.0.1:3306", for the time-out texts
  IoTimeouts timeouts_;
  int readFlags_ = 0;
  int writeFlags_ = MSG_NOSIGNAL;
};

// Connects fd; with a deadline the connect runs non-blocking and is waited for with poll.
// Empty text on success, else the reason; *expired when the deadline passed first.
std::string connectSocket(int fd, const addrinfo* ai, const IoTimeouts& timeouts, bool* expired) {
  *expired = false;
  if (!timeouts.hasDeadline()) {
    return ::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0 ? "" : reasonText(errno);
  }
  int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
    if (errno != EINPROGRESS) return reasonText(errno);
    WaitResult w = waitReady(static_cast<uintptr_t>(fd), WaitFor::Writable,
                             std::chrono::milliseconds(0), timeouts.deadline);
    if (w == WaitResult::TimedOut) {
      *expired = true;
      return "i/o timeout";
    }
    if (w == WaitResult::Failed) return reasonText(errno);
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) return reasonText(err);
  }
  ::fcntl(fd, F_SETFL, flags);
  return "";
}

void setOptions(int fd) {
  int on = 1;
  int secs = kKeepAliveSeconds;
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &secs, sizeof secs);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &secs, sizeof secs);
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace

Result<std::unique_ptr<Transport>> dialTcp(const std::string& address, const IoTimeouts& timeouts) {
  Result<AddressList> list =
      resolveTcp(address, [](int code) { return std::string(gai_strerror(code)); });
  if (!list.ok()) return list.status();
  std::string failure;
  for (addrinfo* ai = list->get(); ai != nullptr; ai = ai->ai_next) {
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      failure = "dial tcp " + endpointText(ai->ai_addr) + ": socket: " + reasonText(errno);
      continue;
    }
    setOptions(fd);
    bool expired = false;
    std::string reason = connectSocket(fd, ai, timeouts, &expired);
    std::string peer = endpointText(ai->ai_addr);
    if (reason.empty()) {
      return std::unique_ptr<Transport>(std::make_unique<TcpTransport>(fd, peer, timeouts));
    }
    ::close(fd);
    if (expired) return ioTimeout("dial", peer);  // the time is used up: no further address
    failure = "dial tcp " + peer + ": connect: " + reason;
  }
  return Status::failure(Kind::DialFailed,
                         failure.empty() ? "dial tcp " + address + ": no address" : failure);
}

}  // namespace mysql::detail
