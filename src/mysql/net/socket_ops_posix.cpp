// The socket calls over BSD sockets; see socket_ops.h.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "mysql/net/socket_ops.h"

namespace mysql::detail {
namespace {

constexpr int kKeepAliveSeconds = 15;

// kNoSocket, all bits set, narrows to -1, which the system refuses as a descriptor.
int fd(SocketHandle socket) {
  return static_cast<int>(socket);
}

// Must run directly on the system call's result, because a negative n takes its reason from errno.
// Zero counts as Done, which for a read means the end of the stream.
SocketCall callOutcome(ssize_t n) {
  if (n >= 0) return {SocketCall::Outcome::Done, static_cast<size_t>(n), 0};
  const int err = errno;
  if (err == EINTR) return {SocketCall::Outcome::Interrupted, 0, err};
  if (err == EAGAIN || err == EWOULDBLOCK) return {SocketCall::Outcome::WouldBlock, 0, err};
  return {SocketCall::Outcome::Failed, 0, err};
}

}  // namespace

Status startSockets() {
  return okStatus();
}

// The system's reason in lower case, as network failures read elsewhere.
std::string socketErrorText(int code) {
  std::string s = std::strerror(code);
  // The cast matters: tolower is undefined for a negative char. "Connection refused" becomes
  // "connection refused".
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

std::string lookupErrorText(int code) {
  return gai_strerror(code);
}

int lastSocketError() {
  return errno;
}

SocketHandle openStreamSocket(const addrinfo* address) {
  // Setting close-on-exec in the same call leaves no moment in which another thread's fork and
  // exec could inherit the descriptor.
  const int s =
      ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
  return s < 0 ? kNoSocket : static_cast<SocketHandle>(s);
}

void setStreamOptions(SocketHandle socket) {
  int on = 1;
  int secs = kKeepAliveSeconds;
  setsockopt(fd(socket), SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  setsockopt(fd(socket), IPPROTO_TCP, TCP_KEEPIDLE, &secs, sizeof secs);
  setsockopt(fd(socket), IPPROTO_TCP, TCP_KEEPINTVL, &secs, sizeof secs);
  setsockopt(fd(socket), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void setNonBlocking(SocketHandle socket, bool on) {
  // The current flags are read first so that only O_NONBLOCK changes.
  const int flags = ::fcntl(fd(socket), F_GETFL);
  ::fcntl(fd(socket), F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
}

SocketCall connectTo(SocketHandle socket, const addrinfo* address) {
  if (::connect(fd(socket), address->ai_addr, address->ai_addrlen) == 0) return {};
  const int err = errno;
  // The connect goes on in the background: wait until the socket is writable, then ask
  // pendingConnectError how it ended.
  if (err == EINPROGRESS) return {SocketCall::Outcome::WouldBlock, 0, err};
  return {SocketCall::Outcome::Failed, 0, err};
}

// Reading SO_ERROR also clears it, so the code must be kept from the first call.
int pendingConnectError(SocketHandle socket) {
  int err = 0;
  socklen_t len = sizeof err;
  ::getsockopt(fd(socket), SOL_SOCKET, SO_ERROR, &err, &len);
  return err;
}

// Each call says for itself whether it may block (MSG_DONTWAIT), so nothing to set here.
void boundWaits(SocketHandle, bool) {}

SocketCall receiveSome(SocketHandle socket, char* buffer, size_t capacity, bool mayBlock) {
  return callOutcome(::recv(fd(socket), buffer, capacity, mayBlock ? 0 : MSG_DONTWAIT));
}

SocketCall sendSome(SocketHandle socket, const char* data, size_t size, bool mayBlock) {
  // Without MSG_NOSIGNAL, sending to a peer that has closed would raise SIGPIPE, which by default
  // ends the process; with it the call fails with EPIPE.
  const int flags = MSG_NOSIGNAL | (mayBlock ? 0 : MSG_DONTWAIT);
  return callOutcome(::send(fd(socket), data, size, flags));
}

// Done with 1 byte means data is waiting, and MSG_PEEK leaves it for the next receive; Done with 0
// means the peer has closed.
SocketCall peekByte(SocketHandle socket) {
  char byte = 0;
  return callOutcome(::recv(fd(socket), &byte, 1, MSG_PEEK | MSG_DONTWAIT));
}

void closeSocket(SocketHandle socket) {
  ::close(fd(socket));
}

int pollSocket(SocketHandle socket, bool forWriting, int budgetMs) {
  pollfd p{fd(socket), static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
  const int ready = ::poll(&p, 1, budgetMs);
  // errno means something only after a negative result, hence the order of the tests.
  if (ready < 0 && errno == EINTR) return -2;
  return ready > 0 ? 1 : ready;
}

}  // namespace mysql::detail
