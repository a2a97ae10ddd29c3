// The Windows clocks as the system gives them: 100 ns steps, a monotonic reading above zero.
#include <gtest/gtest.h>

#include <ctime>

#include "common/clock.h"

namespace rowprobe {
namespace {

TEST(WindowsClock, ReadsInHundredsOfNanosecondsAndNeverGoesBack) {
  TimeValue previous = readClock();
  for (int i = 0; i < 1000; ++i) {
    const TimeValue now = readClock();
    EXPECT_EQ(now.wallNanoseconds % 100, 0);
    EXPECT_EQ((now.monotonic - 1) % 100, 0);
    EXPECT_GE(now.monotonic, previous.monotonic);
    EXPECT_GE(durationBetween(previous, now), 0);
    previous = now;
  }
  EXPECT_GE(previous.monotonic, 1);
  EXPECT_LT(previous.monotonic, int64_t{600} * 1'000'000'000);  // counted from start-up
  const int64_t seconds = static_cast<int64_t>(std::time(nullptr));
  EXPECT_LE(previous.wallSeconds, seconds + 1);
  EXPECT_GE(previous.wallSeconds, seconds - 1);
}

}  // namespace
}  // namespace rowprobe
