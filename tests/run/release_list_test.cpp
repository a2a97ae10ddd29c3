// The release list's order: newest first, each action once.
#include "run/release_list.h"

#include <gtest/gtest.h>

#include <string>

namespace rowprobe {
namespace {

TEST(ReleaseList, RunsNewestFirstAndOnlyOnce) {
  std::string order;
  ReleaseList list;
  list.add([&] { order += '1'; });
  list.add([&] { order += '2'; });
  list.add([&] { order += '3'; });
  list.runAll();
  list.runAll();
  EXPECT_EQ(order, "321");
}

}  // namespace
}  // namespace rowprobe
