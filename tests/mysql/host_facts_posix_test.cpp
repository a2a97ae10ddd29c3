// What the handshake tells the server about a POSIX host, read from the running system.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "mysql/system/host_facts.h"

TEST(HostFacts, ReadFromTheRunningSystem) {
  mysql::detail::HostFacts facts = mysql::detail::localHostFacts();
  EXPECT_EQ(facts.os, "Linux");
  EXPECT_FALSE(facts.platform.empty());
  EXPECT_EQ(facts.pid, std::to_string(getpid()));
}
