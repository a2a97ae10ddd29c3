// The socket calls over Winsock; see socket_ops.h. Keep-alive goes through
// SIO_KEEPALIVE_VALS, and a socket with bounded waits is switched to non-blocking as a whole.
// winsock2.h must come before windows.h, and mstcpip.h after both.
// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
// clang-format on

#include <climits>

#include "mysql/net/socket_ops.h"

namespace mysql::detail {
namespace {

constexpr ULONG kKeepAliveMilliseconds = 15 * 1000;

SOCKET handle(SocketHandle socket) {
  return static_cast<SOCKET>(socket);
}

int chunk(size_t n) {
  return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

SocketCall callOutcome(int n) {
  if (n != SOCKET_ERROR) return {SocketCall::Outcome::Done, static_cast<size_t>(n), 0};
  const int code = WSAGetLastError();
  if (code == WSAEWOULDBLOCK) return {SocketCall::Outcome::WouldBlock, 0, code};
  return {SocketCall::Outcome::Failed, 0, code};
}

}  // namespace

// Winsock is started once for the process and left running until it ends.
Status startSockets() {
  static const int code = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (code == 0) return okStatus();
  return Status::failure(Kind::DialFailed, socketErrorText(code));
}

std::string socketErrorText(int code) {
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

std::string lookupErrorText(int code) {
  return socketErrorText(code);
}

int lastSocketError() {
  return WSAGetLastError();
}

SocketHandle openStreamSocket(const addrinfo* address) {
  // Not inherited by any process this one might start, like SOCK_CLOEXEC.
  const SOCKET s = WSASocketW(address->ai_family, address->ai_socktype, address->ai_protocol,
                              nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  return s == INVALID_SOCKET ? kNoSocket : static_cast<SocketHandle>(s);
}

void setStreamOptions(SocketHandle socket) {
  const SOCKET s = handle(socket);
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

void setNonBlocking(SocketHandle socket, bool on) {
  u_long mode = on ? 1 : 0;
  ioctlsocket(handle(socket), FIONBIO, &mode);
}

SocketCall connectTo(SocketHandle socket, const addrinfo* address) {
  const int length = static_cast<int>(address->ai_addrlen);
  if (::connect(handle(socket), address->ai_addr, length) == 0) return {};
  return callOutcome(SOCKET_ERROR);
}

int pendingConnectError(SocketHandle socket) {
  int err = 0;
  int len = sizeof err;
  ::getsockopt(handle(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len);
  return err;
}

void boundWaits(SocketHandle socket, bool bounded) {
  setNonBlocking(socket, bounded);
}

// The socket's mode decides whether a call blocks (boundWaits).
SocketCall receiveSome(SocketHandle socket, char* buffer, size_t capacity, bool) {
  return callOutcome(::recv(handle(socket), buffer, chunk(capacity), 0));
}

SocketCall sendSome(SocketHandle socket, const char* data, size_t size, bool) {
  return callOutcome(::send(handle(socket), data, chunk(size), 0));
}

// Winsock has no per-call "do not wait", so a poll that returns at once comes first.
SocketCall peekByte(SocketHandle socket) {
  WSAPOLLFD p{};
  p.fd = handle(socket);
  p.events = POLLRDNORM;
  const int ready = WSAPoll(&p, 1, 0);
  if (ready == 0) return {SocketCall::Outcome::WouldBlock, 0, 0};
  if (ready == SOCKET_ERROR) return callOutcome(SOCKET_ERROR);
  char byte = 0;
  return callOutcome(::recv(handle(socket), &byte, 1, MSG_PEEK));
}

void closeSocket(SocketHandle socket) {
  ::closesocket(handle(socket));
}

int pollSocket(SocketHandle socket, bool forWriting, int budgetMs) {
  WSAPOLLFD p{};
  p.fd = handle(socket);
  p.events = forWriting ? POLLWRNORM : POLLRDNORM;
  const int ready = WSAPoll(&p, 1, budgetMs);
  return ready > 0 ? 1 : ready;
}

}  // namespace mysql::detail
