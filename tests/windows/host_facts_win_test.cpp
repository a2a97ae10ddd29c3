// What the connection attributes tell the server about a Windows host.
#include <gtest/gtest.h>
#include <windows.h>

#include "mysql/system/host_facts.h"

TEST(HostFacts, NameWindowsTheMachineAndThisProcess) {
  const mysql::detail::HostFacts facts = mysql::detail::localHostFacts();
  EXPECT_EQ(facts.os, "Windows");
  EXPECT_EQ(facts.platform, "x86_64");
  EXPECT_EQ(facts.pid, std::to_string(GetCurrentProcessId()));
}
