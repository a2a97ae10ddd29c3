// What the connection attributes tell the server about a POSIX host.
#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "mysql/host_facts.h"

TEST(HostFacts, NameTheSystemTheMachineAndThisProcess) {
  utsname names{};
  ASSERT_EQ(uname(&names), 0);
  const mysql::HostFacts facts = mysql::hostFacts();
  EXPECT_EQ(facts.os, "Linux");
  EXPECT_EQ(facts.platform, names.machine);
  EXPECT_EQ(facts.pid, std::to_string(getpid()));
}
