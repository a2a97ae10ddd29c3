// Winsock TCP: name resolution, connecting with the connection's socket options (keep-alive
// through SIO_KEEPALIVE_VALS, no Nagle delay), reading, writing and the look at an idle
// connection. Failures read as on POSIX, with Winsock's own description as the reason.
// winsock2.h must come before windows.h, and mstcpip.h after both.
// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
// clang-format on

#include <climits>

#include "mysql/tcp_address.h"
#include "mysql/tcp_transport.h"

namespace mysql {
namespace {

constexpr ULONG kKeepAliveMilliseconds = 15 * 1000;

// Winsock is started once for the process and left running until it ends.
bool startWinsock() {
  WSADATA data{};
  return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

std::string reasonText(int code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string reason;
  if (n > 0 && text != nullptr) {
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    reason.resize(static_cast<size_t>(size));
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), reason.data(), size, nullptr,
                        nullptr);
  }
  if (text != nullptr) LocalFree(text);
  // One line: the system's texts end in CR LF.
  std::string line;
  for (char c : reason) {
    if (c != '\r') line += c == '\n' ? ' ' : c;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line.empty() ? "socket error " + std::to_string(code) : line;
}

std::string endpointText(const sockaddr* sa) {
  char host[INET6_ADDRSTRLEN] = {};
  if (sa->sa_family == AF_INET6) {
    auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
    return std::string("[") + host + "]:" + std::to_string(ntohs(in6->sin6_port));
  }
  auto* in4 = reinterpret_cast<const sockaddr_in*>(sa);
  inet_ntop(AF_INET, &in4->sin_addr, host, sizeof host);
  return std::string(host) + ":" + std::to_string(ntohs(in4->sin_port));
}

int chunk(size_t n) {
  return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

class WinsockTransport : public Transport {
 public:
  explicit WinsockTransport(SOCKET s) : socket_(s) {}
  ~WinsockTransport() override { close(); }

  IoResult read(char* buffer, size_t capacity) override {
    IoResult r;
    const int n = ::recv(socket_, buffer, chunk(capacity), 0);
    if (n > 0) {
      r.bytes = static_cast<size_t>(n);
    } else if (n == 0) {
      r.eof = true;
    } else {
      r.error = "read tcp: " + reasonText(WSAGetLastError());
    }
    return r;
  }

  IoResult write(const char* data, size_t size) override {
    IoResult r;
    while (r.bytes < size) {
      const int n = ::send(socket_, data + r.bytes, chunk(size - r.bytes), 0);
      if (n == SOCKET_ERROR) {
        r.error = "write tcp: " + reasonText(WSAGetLastError());
        return r;
      }
      r.bytes += static_cast<size_t>(n);
    }
    return r;
  }

  IdleState checkIdle(std::string* reason) override {
    WSAPOLLFD p{};
    p.fd = socket_;
    p.events = POLLRDNORM;
    const int ready = WSAPoll(&p, 1, 0);
    if (ready == 0) return IdleState::Alive;
    if (ready == SOCKET_ERROR) {
      *reason = reasonText(WSAGetLastError());
      return IdleState::Failed;
    }
    char byte = 0;
    const int n = ::recv(socket_, &byte, 1, MSG_PEEK);
    if (n == 0) {
      *reason = "EOF";
      return IdleState::Closed;
    }
    if (n > 0) {
      *reason = "unexpected read from socket";
      return IdleState::UnexpectedData;
    }
    *reason = reasonText(WSAGetLastError());
    return IdleState::Failed;
  }

  void close() override {
    if (socket_ != INVALID_SOCKET) ::closesocket(socket_);
    socket_ = INVALID_SOCKET;
  }

 private:
  SOCKET socket_;
};

void setOptions(SOCKET s) {
  BOOL on = TRUE;
  setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on);
  tcp_keepalive values{};
  values.onoff = 1;
  values.keepalivetime = kKeepAliveMilliseconds;
  values.keepaliveinterval = kKeepAliveMilliseconds;
  DWORD returned = 0;
  WSAIoctl(s, SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr, nullptr);
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

}  // namespace

std::unique_ptr<Transport> dialTcp(const std::string& address, std::string* error) {
  static const bool started = startWinsock();
  std::string host, port;
  if (!splitHostPort(address, &host, &port)) {
    *error = "dial tcp: address " + address + ": missing port in address";
    return nullptr;
  }
  if (!portInRange(port)) {
    *error = "dial tcp: address " + address + ": invalid port";
    return nullptr;
  }
  if (!started) {
    *error = "dial tcp " + address + ": socket: " + reasonText(WSAGetLastError());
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
    *error = rc == EAI_SERVICE ? "dial tcp: address " + address + ": invalid port"
                               : "dial tcp: lookup " + host + ": " + reasonText(rc);
    return nullptr;
  }
  std::string failure;
  for (addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    // Not inherited by any process this one might start, like SOCK_CLOEXEC.
    SOCKET s = WSASocketW(ai->ai_family, ai->ai_socktype, ai->ai_protocol, nullptr, 0,
                          WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
      failure =
          "dial tcp " + endpointText(ai->ai_addr) + ": socket: " + reasonText(WSAGetLastError());
      continue;
    }
    setOptions(s);
    if (::connect(s, ai->ai_addr, static_cast<int>(ai->ai_addrlen)) == 0) {
      freeaddrinfo(list);
      return std::make_unique<WinsockTransport>(s);
    }
    failure =
        "dial tcp " + endpointText(ai->ai_addr) + ": connect: " + reasonText(WSAGetLastError());
    ::closesocket(s);
  }
  freeaddrinfo(list);
  *error = failure.empty() ? "dial tcp " + address + ": no address" : failure;
  return nullptr;
}

}  // namespace mysql
