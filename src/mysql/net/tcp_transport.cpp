// TCP: the dial loop over the resolver's addresses, connecting with a deadline, and the
// transport's reads, writes and look at an idle connection, written once over the thin
// socket calls of socket_ops.h. The Unix socket's dialer uses the same transport.
#include "mysql/net/tcp_transport.h"

#include MYSQL_SOCKET_API

#include "mysql/net/socket_ops.h"
#include "mysql/net/socket_wait.h"
#include "mysql/net/tcp_address.h"
#include "mysql/text/errors.h"

namespace mysql::detail {
namespace {

using Outcome = SocketCall::Outcome;

// Without a time-out, reads and writes block in the system as they always did; with one, they
// try without blocking first and wait with poll only when the socket is not ready, so data
// that is already there costs no extra call.
class SocketTransport : public Transport {
 public:
  SocketTransport(SocketHandle socket, const char* network, std::string peer,
                  const IoTimeouts& timeouts)
      : socket_(socket), network_(network), peer_(std::move(peer)) {
    setTimeouts(timeouts);
  }
  ~SocketTransport() override { close(); }

  Result<size_t> read(char* buffer, size_t capacity) override {
    for (;;) {
      const SocketCall call = receiveSome(socket_, buffer, capacity, !readBounded_);
      if (call.outcome == Outcome::Done) return call.bytes;
      const Retry retry = retryAfter(call, WaitFor::Readable, timeouts_.read);
      if (retry.again) continue;
      if (retry.timedOut) return ioTimeout("read", peer_, timeouts_.expiredLabel(true), network_);
      return Status::failure(
          Kind::InvalidConnection,
          streamFailureText("read", peer_, socketErrorText(retry.error), network_));
    }
  }

  Status write(const char* data, size_t size) override {
    size_t sent = 0;
    while (sent < size) {
      const SocketCall call = sendSome(socket_, data + sent, size - sent, !writeBounded_);
      if (call.outcome == Outcome::Done) {
        sent += call.bytes;
        continue;
      }
      const Retry retry = retryAfter(call, WaitFor::Writable, timeouts_.write);
      if (retry.again) continue;
      if (retry.timedOut) return ioTimeout("write", peer_, timeouts_.expiredLabel(false), network_);
      return Status::failure(
          sent == 0 ? Kind::BadConnection : Kind::InvalidConnection,
          streamFailureText("write", peer_, socketErrorText(retry.error), network_));
    }
    return okStatus();
  }

  void setTimeouts(const IoTimeouts& timeouts) override {
    timeouts_ = timeouts;
    readBounded_ = timeouts.read.count() > 0 || timeouts.hasDeadline();
    writeBounded_ = timeouts.write.count() > 0 || timeouts.hasDeadline();
    const bool bounded = timeouts.any();
    if (bounded != bounded_) boundWaits(socket_, bounded);
    bounded_ = bounded;
  }

  Status checkIdle() override {
    const SocketCall call = peekByte(socket_);
    switch (call.outcome) {
      case Outcome::Done:
        return Status::failure(Kind::BadConnection,
                               call.bytes == 0 ? "EOF" : "unexpected read from socket");
      case Outcome::WouldBlock:
      case Outcome::Interrupted:
        return okStatus();
      case Outcome::Failed:
        break;
    }
    return Status::failure(Kind::BadConnection, socketErrorText(call.error));
  }

  std::string endOfStreamText() const override {
    return streamFailureText("read", peer_, "unexpected EOF", network_);
  }

  void close() override {
    if (socket_ != kNoSocket) closeSocket(socket_);
    socket_ = kNoSocket;
  }

 private:
  // What follows a call that moved nothing: the call again (interrupted, or the socket
  // became ready), the time-out, or the failure with its code.
  struct Retry {
    bool again = false;
    bool timedOut = false;
    int error = 0;
  };
  Retry retryAfter(const SocketCall& call, WaitFor what, std::chrono::milliseconds perWait) {
    if (call.outcome == Outcome::Interrupted) return {true, false, 0};
    if (call.outcome != Outcome::WouldBlock) return {false, false, call.error};
    switch (waitReady(socket_, what, perWait, timeouts_.deadline)) {
      case WaitResult::Ready:
        return {true, false, 0};
      case WaitResult::TimedOut:
        return {false, true, 0};
      case WaitResult::Failed:
        break;
    }
    return {false, false, lastSocketError()};
  }

  SocketHandle socket_;
  const char* network_;  // "tcp" or "unix"
  std::string peer_;     // "127.0.0.1:3306" or the socket's path, for the time-out texts
  IoTimeouts timeouts_;
  bool readBounded_ = false;
  bool writeBounded_ = false;
  bool bounded_ = false;
};

// Connects the socket; with a deadline the connect runs non-blocking and is waited for with
// poll. A failure is DialFailed naming the peer and the reason, or Timeout when the deadline
// passed first.
Status connectSocket(SocketHandle socket, const addrinfo* address, const IoTimeouts& timeouts,
                     const std::string& peer) {
  const auto refused = [&](int code) {
    return Status::failure(Kind::DialFailed,
                           "dial tcp " + peer + ": connect: " + socketErrorText(code));
  };
  if (!timeouts.hasDeadline()) {
    const SocketCall call = connectTo(socket, address);
    return call.outcome == Outcome::Done ? okStatus() : refused(call.error);
  }
  setNonBlocking(socket, true);
  const SocketCall call = connectTo(socket, address);
  if (call.outcome == Outcome::WouldBlock) {
    WaitResult w =
        waitReady(socket, WaitFor::Writable, std::chrono::milliseconds(0), timeouts.deadline);
    if (w == WaitResult::TimedOut) return ioTimeout("dial", peer, timeouts.deadlineLabel, "tcp");
    if (w == WaitResult::Failed) return refused(lastSocketError());
    if (const int err = pendingConnectError(socket); err != 0) return refused(err);
  } else if (call.outcome != Outcome::Done) {
    return refused(call.error);
  }
  setNonBlocking(socket, false);
  return okStatus();
}

}  // namespace

std::unique_ptr<Transport> socketTransport(SocketHandle socket, const char* network,
                                           std::string peer, const IoTimeouts& timeouts) {
  return std::make_unique<SocketTransport>(socket, network, std::move(peer), timeouts);
}

Result<std::unique_ptr<Transport>> dialTcp(const std::string& address, const IoTimeouts& timeouts) {
  if (Status started = startSockets(); !started.ok()) {
    return Status::failure(Kind::DialFailed, "dial tcp " + address + ": socket: " + started.text());
  }
  Result<AddressList> list = resolveTcp(address);
  if (!list.ok()) return list.status();
  Status failure = Status::failure(Kind::DialFailed, "dial tcp " + address + ": no address");
  for (const addrinfo* ai = list->get(); ai != nullptr; ai = ai->ai_next) {
    const std::string peer = endpointText(ai->ai_addr);
    const SocketHandle socket = openStreamSocket(ai);
    if (socket == kNoSocket) {
      failure = Status::failure(
          Kind::DialFailed, "dial tcp " + peer + ": socket: " + socketErrorText(lastSocketError()));
      continue;
    }
    setStreamOptions(socket);
    Status connected = connectSocket(socket, ai, timeouts, peer);
    if (connected.ok()) {
      return socketTransport(socket, "tcp", peer, timeouts);
    }
    closeSocket(socket);
    if (connected.kind() == Kind::Timeout) return connected;  // the time is used up
    failure = std::move(connected);
  }
  return failure;
}

}  // namespace mysql::detail
