// What of the Linux-only ways to reach a server and keep its password stays on Windows: the
// password file is read without a mode check (its files have no mode bits), and a Unix
// socket's path is a clear failure.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "config/config.h"
#include "mysql/net/unix_transport.h"
#include "win_temp_dir.h"

namespace rowprobe {
namespace {

class PasswordFileOnWindows : public testing_win::TempDirTest {};

TEST_F(PasswordFileOnWindows, IsReadWithoutAModeCheck) {
  std::ofstream(path("db-password"), std::ios::binary) << "s3cret\r\nsecond line\r\n";
  Result<std::string> password = readPasswordFile(path("db-password"));
  ASSERT_TRUE(password.ok()) << password.status().text();
  EXPECT_EQ(*password, "s3cret");
}

TEST(UnixSocketOnWindows, IsAClearFailure) {
  auto dialed = mysql::detail::dialUnix("/run/mysqld/mysqld.sock");
  ASSERT_FALSE(dialed.ok());
  EXPECT_EQ(dialed.status().kind(), mysql::Kind::DialFailed);
  EXPECT_EQ(dialed.status().text(),
            "dial unix /run/mysqld/mysqld.sock: Unix sockets are not available on Windows; give "
            "the server's host name or IP address");
}

}  // namespace
}  // namespace rowprobe
