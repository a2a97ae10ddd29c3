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

// A local connect waits only while the server's accept queue is full. With a deadline the
// wait is bounded by the send time-out, which the system applies to exactly that wait and
// ends with EAGAIN; non-blocking, the connect would fail at once instead of waiting.
int connectLocal(int fd, const sockaddr_un& address, const IoTimeouts& timeouts, bool* expired) {
  *expired = false;
  const auto length = static_cast<socklen_t>(sizeof address);
  if (!timeouts.hasDeadline()) {
    return ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 ? 0 : errno;
  }
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(timeouts.deadline -
                                                                          IoTimeouts::Clock::now());
  if (left.count() <= 0) {
    *expired = true;
    return ETIMEDOUT;
  }
  timeval limit{};
  limit.tv_sec = static_cast<time_t>(left.count() / 1000000);
  limit.tv_usec = static_cast<suseconds_t>(left.count() % 1000000);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  int err = 0;
  while (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    err = errno;
    if (err != EINTR) break;
  }
  if (err == EAGAIN || err == EINPROGRESS) *expired = true;
  // Later writes keep their own time-outs; the socket must not carry this one into them.
  const timeval none{};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &none, sizeof none);
  return err;
}

}  // namespace

Result<std::unique_ptr<Transport>> dialUnix(const std::string& path, const IoTimeouts& timeouts) {
  const auto failed = [&path](const char* step, int err) {
    return Status::failure(Kind::DialFailed,
                           "dial unix " + path + ": " + step + ": " + socketErrorText(err));
  };
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The name must fit with its terminating NUL, and hold none of its own.
  if (path.size() >= sizeof address.sun_path) return failed("connect", ENAMETOOLONG);
  if (path.find('\0') != std::string::npos) return failed("connect", EINVAL);
  std::memcpy(address.sun_path, path.data(), path.size());

  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return failed("socket", errno);
  bool expired = false;
  if (int err = connectLocal(fd, address, timeouts, &expired); err != 0) {
    ::close(fd);
    if (expired) return ioTimeout("dial", path, "unix");
    return failed("connect", err);
  }
  return socketTransport(static_cast<SocketHandle>(fd), "unix", path, timeouts);
}

}  // namespace mysql::detail
