// Unix sockets (POSIX): connecting to the server's socket file; the stream itself is the
// TCP one's.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "mysql/net/socket_ops.h"
#include "mysql/net/tcp_address.h"
#include "mysql/net/tcp_transport.h"
#include "mysql/net/unix_transport.h"

namespace mysql::detail {
namespace {

Status dialFailure(const std::string& path, const char* step, int err) {
  return Status::failure(Kind::DialFailed,
                         "dial unix " + path + ": " + step + ": " + socketErrorText(err));
}

// A local connect waits only while the server's accept queue is full. With a deadline the
// wait is bounded by the send time-out, which the system applies to exactly that wait and
// ends with EAGAIN; non-blocking, the connect would fail at once instead of waiting. A
// failure is DialFailed naming the socket, or Timeout when the deadline passed first.
Status connectLocal(int fd, const sockaddr_un& address, const std::string& path,
                    const IoTimeouts& timeouts) {
  const auto* target = reinterpret_cast<const sockaddr*>(&address);
  const auto length = static_cast<socklen_t>(sizeof address);
  if (!timeouts.hasDeadline()) {
    return ::connect(fd, target, length) == 0 ? okStatus() : dialFailure(path, "connect", errno);
  }
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(timeouts.deadline -
                                                                          IoTimeouts::Clock::now());
  if (left.count() <= 0) return ioTimeout("dial", path, timeouts.deadlineLabel, "unix");
  timeval limit{};
  limit.tv_sec = static_cast<time_t>(left.count() / 1000000);
  limit.tv_usec = static_cast<suseconds_t>(left.count() % 1000000);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  int err = 0;
  while (::connect(fd, target, length) != 0) {
    err = errno;
    if (err != EINTR) break;
  }
  // Later writes keep their own time-outs; the socket must not carry this one into them.
  const timeval none{};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &none, sizeof none);
  if (err == EAGAIN || err == EINPROGRESS)
    return ioTimeout("dial", path, timeouts.deadlineLabel, "unix");
  return err == 0 ? okStatus() : dialFailure(path, "connect", err);
}

}  // namespace

Result<std::unique_ptr<Transport>> dialUnix(const std::string& path, const IoTimeouts& timeouts) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The name must fit with its terminating NUL, and hold none of its own.
  if (path.size() >= sizeof address.sun_path) return dialFailure(path, "connect", ENAMETOOLONG);
  if (path.find('\0') != std::string::npos) return dialFailure(path, "connect", EINVAL);
  std::memcpy(address.sun_path, path.data(), path.size());

  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return dialFailure(path, "socket", errno);
  if (Status connected = connectLocal(fd, address, path, timeouts); !connected.ok()) {
    ::close(fd);
    return connected;
  }
  return socketTransport(static_cast<SocketHandle>(fd), "unix", path, timeouts);
}

}  // namespace mysql::detail
