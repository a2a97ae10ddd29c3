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

// Connects to the first resolved address that accepts and hands back a transport that owns the
// socket. dialTcp starts Winsock before anything else, since socket calls fail without it, and
// sets the options on each socket before connecting. Error codes come from WSAGetLastError, not
// errno, and are turned into UTF-8 text at the point of failure.
constexpr ULONG kKeepAliveMilliseconds = 15 * 1000;

// Winsock is started once for the process and left running until it ends.
bool startWinsock() {
  WSADATA data{};
  return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

// Asks for the system's text as UTF-16 in a buffer the system allocates, hence LocalFree, then
// converts it to UTF-8 in two passes: one for the size, one for the bytes. A code the system has
// no text for is given by its number.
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
  // "Refused.\r\n" becomes "Refused. " here, and the trailing space is then cut.
  for (char c : reason) {
    if (c != '\r') line += c == '\n' ? ' ' : c;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line.empty() ? "socket error " + std::to_string(code) : line;
}

// Winsock takes lengths as int. A larger size is capped at INT_MAX: write's loop sends the rest,
// and read just returns fewer bytes.
int chunk(size_t n) {
  return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

class WinsockTransport : public Transport {
 public:
  explicit WinsockTransport(SOCKET s) : socket_(s) {}
  ~WinsockTransport() override { close(); }

  Result<size_t> read(char* buffer, size_t capacity) override {
    const int n = ::recv(socket_, buffer, chunk(capacity), 0);
    if (n >= 0) return static_cast<size_t>(n);
    return Status::failure(Kind::InvalidConnection, "read tcp: " + reasonText(WSAGetLastError()));
  }

  // sent decides the kind: a failure before the first byte is taken allows a repeat elsewhere, one
  // after it does not.
  Status write(const char* data, size_t size) override {
    size_t sent = 0;
    while (sent < size) {
      const int n = ::send(socket_, data + sent, chunk(size - sent), 0);
      if (n == SOCKET_ERROR) {
        return Status::failure(sent == 0 ? Kind::BadConnection : Kind::InvalidConnection,
                               "write tcp: " + reasonText(WSAGetLastError()));
      }
      sent += static_cast<size_t>(n);
    }
    return okStatus();
  }

  Status checkIdle() override {
    WSAPOLLFD p{};
    p.fd = socket_;
    p.events = POLLRDNORM;
    // The zero time-out returns at once. Polling comes first because the recv below would block on
    // a quiet, healthy connection.
    const int ready = WSAPoll(&p, 1, 0);
    if (ready == 0) return okStatus();
    if (ready == SOCKET_ERROR) {
      return Status::failure(Kind::BadConnection, reasonText(WSAGetLastError()));
    }
    char byte = 0;
    // Ready may mean data, end of stream or an error; the peek tells them apart without consuming
    // a byte.
    const int n = ::recv(socket_, &byte, 1, MSG_PEEK);
    if (n == 0) return Status::failure(Kind::BadConnection, "EOF");
    if (n > 0) return Status::failure(Kind::BadConnection, "unexpected read from socket");
    return Status::failure(Kind::BadConnection, reasonText(WSAGetLastError()));
  }

  void close() override {
    if (socket_ != INVALID_SOCKET) ::closesocket(socket_);
    // Lets close run again from the destructor without closing a handle value that may have been
    // reused.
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

Result<std::unique_ptr<Transport>> dialTcp(const std::string& address) {
  // Initialised on the first dial only, even with several threads; the outcome is kept, so a
  // failed start fails later dials too.
  static const bool started = startWinsock();
  if (!started) {
    return Status::failure(Kind::DialFailed,
                           "dial tcp " + address + ": socket: " + reasonText(WSAGetLastError()));
  }
  Result<AddressList> list = resolveTcp(address, reasonText);
  if (!list.ok()) return list.status();
  std::string failure;
  for (addrinfo* ai = list->get(); ai != nullptr; ai = ai->ai_next) {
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
      // From here the transport closes s; a socket that fails to connect is closed by the loop
      // itself.
      return std::unique_ptr<Transport>(std::make_unique<WinsockTransport>(s));
    }
    // The error code is read before closesocket can replace it.
    failure =
        "dial tcp " + endpointText(ai->ai_addr) + ": connect: " + reasonText(WSAGetLastError());
    ::closesocket(s);
  }
  return Status::failure(Kind::DialFailed,
                         failure.empty() ? "dial tcp " + address + ": no address" : failure);
}

}  // namespace mysql
