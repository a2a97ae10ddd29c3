// The Unix socket transport against local socket files: each way a dial fails names the
// socket and the system's reason, and the time-outs end their waits as over TCP.
#include "mysql/net/unix_transport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "support/harness.h"
#include "support/timed_io.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing_support::timed;
using testing_support::writeUntilItFails;

// A socket bound at path and listening with the backlog; never accepts. Closed (the file
// left behind, as a server that died leaves it) when destroyed or by stop().
class LocalListener {
 public:
  LocalListener(const std::string& path, int backlog) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << std::strerror(errno);
    EXPECT_EQ(::listen(fd_, backlog), 0);
  }
  ~LocalListener() { stop(); }
  void stop() {
    for (int fd : fillers_) ::close(fd);
    fillers_.clear();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Connects without waiting until the accept queue is full; whether it is.
  bool fill(const std::string& path) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    for (int i = 0; i < 64; ++i) {
      int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        const bool full = errno == EAGAIN;
        ::close(fd);
        return full;
      }
      fillers_.push_back(fd);
    }
    return false;
  }

 private:
  int fd_ = -1;
  std::vector<int> fillers_;
};

class UnixTransport : public testing::Test {
 protected:
  testing_support::TempDir dir;
  std::string path = dir.file("mysqld.sock");
};

TEST_F(UnixTransport, DialFailuresNameTheSocket) {
  const std::string dial = "dial unix " + path + ": ";
  auto failure = [&] { return mysql::detail::dialUnix(path).status(); };

  EXPECT_EQ(failure().text(), dial + "connect: no such file or directory");
  EXPECT_EQ(failure().kind(), mysql::Kind::DialFailed);
  testing_support::writeFile(path, "not a socket");
  EXPECT_EQ(failure().text(), dial + "connect: connection refused");
  ::unlink(path.c_str());
  {
    LocalListener gone(path, 4);
    gone.stop();
  }
  EXPECT_EQ(failure().text(), dial + "connect: connection refused");

  const std::string tooLong = "/tmp/" + std::string(120, 'x');
  EXPECT_EQ(mysql::detail::dialUnix(tooLong).status().text(),
            "dial unix " + tooLong + ": connect: file name too long");
}

TEST_F(UnixTransport, ReadAndWriteWaitsEndInTime) {
  LocalListener silent(path, 4);
  mysql::detail::IoTimeouts t;
  t.read = 300ms;
  t.write = 300ms;
  auto transport = mysql::detail::dialUnix(path, t);
  ASSERT_TRUE(transport.ok()) << transport.status().text();
  char buffer[16];
  mysql::Result<size_t> got = 0;
  double seconds = timed([&] { got = (*transport)->read(buffer, sizeof buffer); });
  EXPECT_EQ(got.status().kind(), mysql::Kind::Timeout);
  EXPECT_EQ(got.status().text(), "read unix " + path + ": i/o timeout");
  EXPECT_GE(seconds, 0.29);
  EXPECT_LT(seconds, 1.0);

  mysql::Status sent;
  seconds = timed([&] { sent = writeUntilItFails(**transport); });
  EXPECT_EQ(sent.kind(), mysql::Kind::Timeout);
  EXPECT_EQ(sent.text(), "write unix " + path + ": i/o timeout");
  EXPECT_LT(seconds, 5.0);
}

// A full accept queue makes a local connect wait; the deadline ends that wait, and without
// one the socket keeps no send time-out of it.
TEST_F(UnixTransport, DeadlineBoundsTheConnect) {
  LocalListener full(path, 0);
  ASSERT_TRUE(full.fill(path));
  mysql::detail::IoTimeouts t;
  t.deadline = Clock::now() + 400ms;
  mysql::Result<std::unique_ptr<mysql::detail::Transport>> dialed{
      std::unique_ptr<mysql::detail::Transport>()};
  double seconds = timed([&] { dialed = mysql::detail::dialUnix(path, t); });
  ASSERT_FALSE(dialed.ok());
  EXPECT_EQ(dialed.status().kind(), mysql::Kind::Timeout);
  EXPECT_EQ(dialed.status().text(), "dial unix " + path + ": i/o timeout");
  EXPECT_GE(seconds, 0.39);
  EXPECT_LT(seconds, 1.2);

  t.deadline = Clock::now() - 1ms;
  EXPECT_EQ(mysql::detail::dialUnix(path, t).status().text(),
            "dial unix " + path + ": i/o timeout");
}

}  // namespace
