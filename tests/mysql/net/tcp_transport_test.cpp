// The socket layer's time-outs against local listeners: each wait ends with a Timeout that
// names the operation and the address, within its time; a deadline bounds every wait.
// Upper bounds are generous (a loaded machine, sanitizers): each only has to tell an ended
// wait from one that runs on to a far longer limit, or to none.
#include "mysql/net/tcp_transport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/listeners.h"
#include "support/timed_io.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing_support::timed;
using testing_support::writeUntilItFails;

// Far above every time-out set here, and far below the limits a wrong wait would run to.
constexpr double kEnded = 10.0;

std::string address(int port) {
  return "127.0.0.1:" + std::to_string(port);
}

TEST(TcpTimeouts, ReadAndWriteWaitsEndInTime) {
  testing_support::SilentListener silent;
  mysql::detail::IoTimeouts t;
  t.read = 300ms;
  t.write = 300ms;
  t.readLabel = "read-timeout=300ms";
  t.writeLabel = "write-timeout=300ms";
  auto transport = mysql::detail::dialTcp(address(silent.port()), t);
  ASSERT_TRUE(transport.ok()) << transport.status().text();

  char buffer[16];
  mysql::Result<size_t> got = 0;
  double seconds = timed([&] { got = (*transport)->read(buffer, sizeof buffer); });
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.status().kind(), mysql::Kind::Timeout);
  // The text names the option whose limit ran out.
  EXPECT_EQ(got.status().text(),
            "read tcp " + address(silent.port()) + ": i/o timeout (read-timeout=300ms)");
  EXPECT_GE(seconds, 0.29);
  EXPECT_LT(seconds, kEnded);

  // Nobody reads: the buffers fill and a wait for room begins, which the time-out ends.
  mysql::Status sent;
  seconds = timed([&] { sent = writeUntilItFails(**transport); });
  EXPECT_EQ(sent.kind(), mysql::Kind::Timeout);
  EXPECT_EQ(sent.text(),
            "write tcp " + address(silent.port()) + ": i/o timeout (write-timeout=300ms)");
  EXPECT_LT(seconds, 2 * kEnded);
}

TEST(TcpTimeouts, DeadlineBoundsTheConnectAndLaterWaits) {
  testing_support::FullBacklogListener full;
  ASSERT_TRUE(full.full());
  mysql::detail::IoTimeouts t;
  t.deadline = Clock::now() + 400ms;
  mysql::Result<std::unique_ptr<mysql::detail::Transport>> dialed{
      std::unique_ptr<mysql::detail::Transport>()};
  double seconds = timed([&] { dialed = mysql::detail::dialTcp(address(full.port()), t); });
  ASSERT_FALSE(dialed.ok());
  EXPECT_EQ(dialed.status().kind(), mysql::Kind::Timeout);
  EXPECT_EQ(dialed.status().text(), "dial tcp " + address(full.port()) + ": i/o timeout");
  EXPECT_GE(seconds, 0.39);
  EXPECT_LT(seconds, kEnded);  // the system's own connect time-out is minutes

  // One deadline for all waits: the read gets only what the connect left, however long its
  // own time-out.
  testing_support::SilentListener silent;
  t.read = 60s;
  t.write = 60s;
  t.deadline = Clock::now() + 400ms;
  auto transport = mysql::detail::dialTcp(address(silent.port()), t);
  ASSERT_TRUE(transport.ok());
  char buffer[16];
  mysql::Result<size_t> got = 0;
  seconds = timed([&] { got = (*transport)->read(buffer, sizeof buffer); });
  EXPECT_EQ(got.status().kind(), mysql::Kind::Timeout);
  EXPECT_LT(seconds, kEnded);
  // Past the deadline nothing waits at all.
  seconds = timed([&] { got = (*transport)->read(buffer, sizeof buffer); });
  EXPECT_EQ(got.status().kind(), mysql::Kind::Timeout);
  EXPECT_LT(seconds, kEnded);

  // Lifting the time-outs (after the login) leaves reads that find data unaffected.
  (*transport)->setTimeouts({});
  EXPECT_TRUE((*transport)->write("x", 1).ok());
}

}  // namespace
