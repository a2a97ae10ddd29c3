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
#include <string_view>

namespace mysql {
namespace {

// Resolves an address, connects to the first endpoint that accepts, and wraps the socket in a
// Transport for blocking reads and writes. dialTcp splits the address and checks the port before
// it asks the resolver, then sets the options on each socket ahead of connecting it. The transport
// owns its descriptor from then on and closes it at the latest on destruction. Failures come back
// as a Status, whose kind tells a write that sent nothing from one that broke off midway.
constexpr int kKeepAliveSeconds = 15;

// The system's reason in lower case, as network failures read elsewhere.
std::string reasonText(int err) {
  std::string s = std::strerror(err);
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

// Prints the resolved address, not the name the caller gave. Colons inside an IPv6 address would
// blur with the port's, hence the brackets, as in "[::1]:3306"; any other family is read as IPv4.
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

  Result<size_t> read(char* buffer, size_t capacity) override {
    for (;;) {
      ssize_t n = ::recv(fd_, buffer, capacity, 0);
      // With a non-zero capacity, 0 means the peer ended the stream; it is returned as a value, so
      // callers must test for it.
      if (n >= 0) return static_cast<size_t>(n);
      if (errno == EINTR) continue;
      return Status::failure(Kind::InvalidConnection, "read tcp: " + reasonText(errno));
    }
  }

  // Loops because send may take only a part: of 10 bytes with 6 taken, the next call starts at
  // data + 6 for the other 4. The kind of failure depends on sent, as repeating elsewhere is
  // allowed only while nothing has gone out.
  Status write(const char* data, size_t size) override {
    size_t sent = 0;
    while (sent < size) {
      // Without MSG_NOSIGNAL, writing to a peer that has gone would raise SIGPIPE, which ends the
      // process by default.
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

  // Peeks without waiting or consuming. An idle stream should hold nothing: a waiting byte would
  // be read as the start of the next reply, so it condemns the connection just as an end of stream
  // does.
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
    // Makes a second close, such as the destructor's, do nothing; the old number may by then
    // belong to another open file.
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

// The system's resolver wraps a numeric port above 65535 around to another port; such a
// port is refused instead. Names are left to the resolver.
bool portInRange(std::string_view port) {
  if (!port.empty() && port[0] == '+') port.remove_prefix(1);
  if (port.empty() || port.find_first_not_of("0123456789") != std::string_view::npos) return true;
  size_t first = port.find_first_not_of('0');
  if (first == std::string_view::npos) return true;
  port.remove_prefix(first);
  return port.size() < 5 || (port.size() == 5 && port <= "65535");
}

}  // namespace

std::optional<HostPort> splitHostPort(const std::string& address) {
  size_t colon = address.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  HostPort split;
  if (!address.empty() && address[0] == '[') {
    size_t close = address.find(']');
    if (close == std::string::npos || close + 1 != colon) return std::nullopt;
    split.host = address.substr(1, close - 1);
  } else {
    split.host = address.substr(0, colon);
    // An unbracketed IPv6 address is refused: "::1:3306" leaves "::1", and nothing shows where the
    // host was meant to end.
    if (split.host.find(':') != std::string::npos) return std::nullopt;
  }
  if (split.host.find_first_of("[]") != std::string::npos) return std::nullopt;
  split.port = address.substr(colon + 1);
  if (split.port.find_first_of("[]") != std::string::npos) return std::nullopt;
  return split;
}

Result<std::unique_ptr<Transport>> dialTcp(const std::string& address) {
  const auto failed = [](std::string text) {
    return Status::failure(Kind::DialFailed, std::move(text));
  };
  std::optional<HostPort> split = splitHostPort(address);
  if (!split) return failed("dial tcp: address " + address + ": missing port in address");
  const std::string& host = split->host;
  const std::string& port = split->port;
  if (!portInRange(port)) return failed("dial tcp: address " + address + ": invalid port");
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
  if (rc == EAI_SERVICE) return failed("dial tcp: address " + address + ": invalid port");
  if (rc != 0) return failed("dial tcp: lookup " + host + ": " + gai_strerror(rc));
  std::string failure;
  // Addresses are tried in the resolver's order; if none connects, the text names the last one
  // tried.
  for (addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      failure = "dial tcp " + endpointText(ai->ai_addr) + ": socket: " + reasonText(errno);
      continue;
    }
    setOptions(fd);
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
      freeaddrinfo(list);
      return std::unique_ptr<Transport>(std::make_unique<TcpTransport>(fd));
    }
    // Built before ::close, which may overwrite errno.
    failure = "dial tcp " + endpointText(ai->ai_addr) + ": connect: " + reasonText(errno);
    ::close(fd);
  }
  freeaddrinfo(list);
  return failed(failure.empty() ? "dial tcp " + address + ": no address" : failure);
}

}  // namespace mysql
