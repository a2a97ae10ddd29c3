// TCP sockets: name resolution, connecting with the connection's socket options, reading,
// writing and the non-blocking look at an idle connection.
#include "mysql/tcp_transport.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "mysql/tcp_address.h"

namespace mysql {
namespace {

constexpr int kKeepAliveSeconds = 15;

// The system's reason in lower case, as network failures read elsewhere.
std::string reasonText(int err) {
  std::string s = std::strerror(err);
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

std::string endpointText(const sockaddr* sa) {
  char host[INET6_ADDRSTRLEN] = {};
  uint16_t port = 0;
  if (sa->sa_family == AF_INET6) {
    auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
    port = ntohs(in6->sin6_port);
    return std::string("[") + host + "]:" + std::to_string(port);
  }
  auto* in4 = reinterpret_cast<const sockaddr_in*>(sa);
  inet_ntop(AF_INET, &in4->sin_addr, host, sizeof host);
  port = ntohs(in4->sin_port);
  return std::string(host) + ":" + std::to_string(port);
}

class TcpTransport : public Transport {
 public:
  explicit TcpTransport(int fd) : fd_(fd) {}
  ~TcpTransport() override { close(); }

  IoResult read(char* buffer, size_t capacity) override {
    IoResult r;
    for (;;) {
      ssize_t n = ::recv(fd_, buffer, capacity, 0);
      if (n > 0) {
        r.bytes = static_cast<size_t>(n);
        return r;
      }
      if (n == 0) {
        r.eof = true;
        return r;
      }
      if (errno == EINTR) continue;
      r.error = "read tcp: " + reasonText(errno);
      return r;
    }
  }

  IoResult write(const char* data, size_t size) override {
    IoResult r;
    while (r.bytes < size) {
      ssize_t n = ::send(fd_, data + r.bytes, size - r.bytes, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        r.error = "write tcp: " + reasonText(errno);
        return r;
      }
      r.bytes += static_cast<size_t>(n);
    }
    return r;
  }

  IdleState checkIdle(std::string* reason) override {
    char byte = 0;
    ssize_t n = ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0) {
      *reason = "EOF";
      return IdleState::Closed;
    }
    if (n > 0) {
      *reason = "unexpected read from socket";
      return IdleState::UnexpectedData;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return IdleState::Alive;
    *reason = reasonText(errno);
    return IdleState::Failed;
  }

  void close() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

void setOptions(int fd) {
  int on = 1;
  int secs = kKeepAliveSeconds;
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &secs, sizeof secs);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &secs, sizeof secs);
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace

std::unique_ptr<Transport> dialTcp(const std::string& address, std::string* error) {
  std::string host, port;
  if (!splitHostPort(address, &host, &port)) {
    *error = "dial tcp: address " + address + ": missing port in address";
    return nullptr;
  }
  if (!portInRange(port)) {
    *error = "dial tcp: address " + address + ": invalid port";
    return nullptr;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* list = nullptr;
  // An empty host (":3306") means this machine: the system gives its loopback addresses.
  const char* node = host.empty() ? nullptr : host.c_str();
  int rc = getaddrinfo(node, port.c_str(), &hints, &list);
  if (rc != 0) {
    hints.ai_flags = AI_NUMERICSERV;
    rc = getaddrinfo(node, port.c_str(), &hints, &list);
  }
  if (rc != 0) {
    std::string what = rc == EAI_SERVICE ? std::string("unknown port") : gai_strerror(rc);
    *error = "dial tcp: lookup " + host + ": " + what;
    if (rc == EAI_SERVICE) *error = "dial tcp: address " + address + ": invalid port";
    return nullptr;
  }
  std::string failure;
  for (addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      failure = "dial tcp " + endpointText(ai->ai_addr) + ": socket: " + reasonText(errno);
      continue;
    }
    setOptions(fd);
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
      freeaddrinfo(list);
      return std::make_unique<TcpTransport>(fd);
    }
    failure = "dial tcp " + endpointText(ai->ai_addr) + ": connect: " + reasonText(errno);
    ::close(fd);
  }
  freeaddrinfo(list);
  *error = failure.empty() ? "dial tcp " + address + ": no address" : failure;
  return nullptr;
}

}  // namespace mysql
