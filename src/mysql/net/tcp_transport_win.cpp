// Winsock TCP: name resolution, connecting with the connection's socket options (keep-alive
// through SIO_KEEPALIVE_VALS, no Nagle delay), reading, writing and the look at an idle
// connection, with the same time-outs as on POSIX (WSAPoll, a non-blocking socket while one
// is set). Failures read as on POSIX, with Winsock's own description as the reason.
// winsock2.h must come before windows.h, and mstcpip.h after both.
// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
// clang-format on

#include <climits>

#include "mysql/net/socket_wait.h"
#include "mysql/net/tcp_address.h"
#include "mysql/net/tcp_transport.h"

namespace mysql::detail {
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

int chunk(size_t n) {
  return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

// Blocking or not, as ioctlsocket's FIONBIO sets it.
void setNonBlocking(SOCKET s, bool on) {
  u_long mode = on ? 1 : 0;
  ioctlsocket(s, FIONBIO, &mode);
}

// Without a time-out the socket blocks in the system as it always did; with one it does not,
// and a call that would block waits with WSAPoll for at most the time left.
class WinsockTransport : public Transport {
 public:
  WinsockTransport(SOCKET s, std::string peer, const IoTimeouts& timeouts)
      : socket_(s), peer_(std::move(peer)) {
    setTimeouts(timeouts);
  }
  ~WinsockTransport() override { close(); }

  Result<size_t> read(char* buffer, size_t capacity) override {
    for (;;) {
      const int n = ::recv(socket_, buffer, chunk(capacity), 0);
      if (n >= 0) return static_cast<size_t>(n);
      const int code = WSAGetLastError();
      if (bounded_ && code == WSAEWOULDBLOCK) {
        WaitResult w = waitReady(static_cast<uintptr_t>(socket_), WaitFor::Readable, timeouts_.read,
                                 timeouts_.deadline);
        if (w == WaitResult::Ready) continue;
        if (w == WaitResult::TimedOut) return ioTimeout("read", peer_);
      }
      return Status::failure(Kind::InvalidConnection, "read tcp: " + reasonText(code));
    }
  }

  Status write(const char* data, size_t size) override {
    size_t sent = 0;
    while (sent < size) {
      const int n = ::send(socket_, data + sent, chunk(size - sent), 0);
      if (n == SOCKET_ERROR) {
        const int code = WSAGetLastError();
        if (bounded_ && code == WSAEWOULDBLOCK) {
          WaitResult w = waitReady(static_cast<uintptr_t>(socket_), WaitFor::Writable,
                                   timeouts_.write, timeouts_.deadline);
          if (w == WaitResult::Ready) continue;
          if (w == WaitResult::TimedOut) return ioTimeout("write", peer_);
        }
        return Status::failure(sent == 0 ? Kind::BadConnection : Kind::InvalidConnection,
                               "write tcp: " + reasonText(code));
      }
      sent += static_cast<size_t>(n);
    }
    return okStatus();
  }

  void setTimeouts(const IoTimeouts& timeouts) override {
    timeouts_ = timeouts;
    const bool bounded = timeouts.any();
    if (bounded != bounded_) setNonBlocking(socket_, bounded);
    bounded_ = bounded;
  }

  Status checkIdle() override {
    WSAPOLLFD p{};
    p.fd = socket_;
    p.events = POLLRDNORM;
    const int ready = WSAPoll(&p, 1, 0);
    if (ready == 0) return okStatus();
    if (ready == SOCKET_ERROR) {
      return Status::failure(Kind::BadConnection, reasonText(WSAGetLastError()));
    }
    char byte = 0;
    const int n = ::recv(socket_, &byte, 1, MSG_PEEK);
    if (n == 0) return Status::failure(Kind::BadConnection, "EOF");
    if (n > 0) return Status::failure(Kind::BadConnection, "unexpected read from socket");
    return Status::failure(Kind::BadConnection, reasonText(WSAGetLastError()));
  }

  void close() override {
    if (socket_ != INVALID_SOCKET) ::closesocket(socket_);
    socket_ = INVALID_SOCKET;
  }

 private:
  SOCKET socket_;
  std::string peer_;  // "127.0.0.1:3306", for the time-out texts
  IoTimeouts timeouts_;
  bool bounded_ = false;
};

// Connects s; with a deadline the connect runs non-blocking and is waited for. Empty text on
// success, else the reason; *expired when the deadline passed first.
std::string connectSocket(SOCKET s, const addrinfo* ai, const IoTimeouts& timeouts, bool* expired) {
  *expired = false;
  const int length = static_cast<int>(ai->ai_addrlen);
  if (!timeouts.hasDeadline()) {
    return ::connect(s, ai->ai_addr, length) == 0 ? "" : reasonText(WSAGetLastError());
  }
  setNonBlocking(s, true);
  if (::connect(s, ai->ai_addr, length) != 0) {
    const int code = WSAGetLastError();
    if (code != WSAEWOULDBLOCK) return reasonText(code);
    WaitResult w = waitReady(static_cast<uintptr_t>(s), WaitFor::Writable,
                             std::chrono::milliseconds(0), timeouts.deadline);
    if (w == WaitResult::TimedOut) {
      *expired = true;
      return "i/o timeout";
    }
    if (w == WaitResult::Failed) return reasonText(WSAGetLastError());
    int err = 0;
    int len = sizeof err;
    ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len);
    if (err != 0) return reasonText(err);
  }
  setNonBlocking(s, false);
  return "";
}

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

Result<std::unique_ptr<Transport>> dialTcp(const std::string& address, const IoTimeouts& timeouts) {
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
    bool expired = false;
    std::string reason = connectSocket(s, ai, timeouts, &expired);
    std::string peer = endpointText(ai->ai_addr);
    if (reason.empty()) {
      return std::unique_ptr<Transport>(std::make_unique<WinsockTransport>(s, peer, timeouts));
    }
    ::closesocket(s);
    if (expired) return ioTimeout("dial", peer);  // the time is used up: no further address
    failure = "dial tcp " + peer + ": connect: " + reason;
  }
  return Status::failure(Kind::DialFailed,
                         failure.empty() ? "dial tcp " + address + ": no address" : failure);
}

}  // namespace mysql::detail
