// The fatal line's time stamp and line-feed rule, and the banner's exact bytes.
#include "run/fatal.h"

#include <gtest/gtest.h>

#include "run/banner.h"
#include "run/release_list.h"

namespace rowprobe {
namespace {

std::tm at(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

TEST(FailureLine, StampIsZeroPaddedAndLineFeedAddedOnlyWhenMissing) {
  const std::tm t = at(2025, 3, 2, 9, 5, 7);
  struct Case {
    std::string message;
    std::string line;
  } cases[] = {
      {"boom", "2025/03/02 09:05:07 boom\n"},
      {"boom\n", "2025/03/02 09:05:07 boom\n"},
      {"", "2025/03/02 09:05:07 \n"},
      {"a\n  b", "2025/03/02 09:05:07 a\n  b\n"},
      {"two\n\n", "2025/03/02 09:05:07 two\n\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(failureLine(t, c.message), c.line) << c.message;
  EXPECT_EQ(failureLine(at(1999, 12, 31, 23, 59, 59), "x"), "1999/12/31 23:59:59 x\n");
}

TEST(Banner, EightLinesWithValuesInColumnThirteen) {
  ASSERT_EQ(bannerLines.size(), 8u);
  EXPECT_EQ(bannerLines[0], std::string(32, '=') + "\n");
  EXPECT_EQ(bannerLines[7], std::string(33, '=') + "\n");
  EXPECT_EQ(bannerLines[1], "utility:    Rowprobe\n");
  EXPECT_EQ(bannerLines[4], "version:    0.1\n");
  EXPECT_EQ(bannerLines[5], "first issue:2024-08-09\n");
  EXPECT_EQ(bannerLines[6], "last modify:2024-08-09\n");
  EXPECT_EQ(bannerLines[2].substr(0, 12), "author:     ");
  EXPECT_EQ(bannerLines[3].substr(0, 12), "email:      ");
  for (auto line : bannerLines) {
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find('\r'), std::string_view::npos);
  }
}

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
