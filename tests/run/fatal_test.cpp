// The fatal line's time stamp and line-feed rule.
#include "run/fatal.h"

#include <gtest/gtest.h>

namespace rowprobe {
namespace {

// Checks failureLine against a table of messages paired with the full expected line, using
// calendar fields built by hand so that no clock or time zone plays a part.
std::tm at(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  // std::tm counts years from 1900 and months from 0, so 2025 and 3 are stored as 125 and 2.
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

}  // namespace
}  // namespace rowprobe
