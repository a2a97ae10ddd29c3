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

class TcpTransport : public Transport {
 public:
  explicit TcpTransport(int fd) : fd_(fd) {}
  ~TcpTransport() override { close(); }

  Result<size_t> read(char* buffer, size_t capacity) override {
    for (;;) {
      ssize_t n = ::recv(fd_, buffer, capacity, 0);
      if (n >= 0) return static_cast<size_t>(n);
      if (errno == EINTR) continue;
      return Status::failure(Kind::InvalidConnection, "read tcp: " + reasonText(errno));
    }
  }

  Status write(const char* data, size_t size) override {
    size_t sent = 0;
    while (sent < size) {
      ssize_t n = ::send(fd_, data + sent, size - sent, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        return Status::failure(sent == 0 ? Kind::BadConnection : Kind::InvalidConnection,
                               "write tcp: " + reasonText(errno));
      }
      sent += static_cast<size_t>(n);
    }
    return okStatus();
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

Result<std::unique_ptr<Transport>> dialTcp(const std::string& address) {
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
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
      return std::unique_ptr<Transport>(std::make_unique<TcpTransport>(fd));
    }
    failure = "dial tcp " + endpointText(ai->ai_addr) + ": connect: " + reasonText(errno);
    ::close(fd);
  }
  return Status::failure(Kind::DialFailed,
                         failure.empty() ? "dial tcp " + address + ": no address" : failure);
}

}  // namespace mysql
