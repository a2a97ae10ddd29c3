// The Windows clocks' units: FILETIME instants and performance-counter ticks.
#include "common/windows_units.h"

#include <gtest/gtest.h>

namespace rowprobe {
namespace {

TEST(WindowsUnits, FileTimesBecomeInstantsInHundredsOfNanoseconds) {
  struct Case {
    uint64_t fileTime;
    int64_t seconds;
    int32_t nanoseconds;
  } cases[] = {
      {116444736000000000u, 0, 0},
      {116444736000000001u, 0, 100},
      {116444736000000000u + 17'419'000'001'234'567u, 1'741'900'000, 123'456'700},
      {116444735999999999u, -1, 999'999'900},  // the last 100 ns before 1970
      {0, -11'644'473'600, 0},                 // 1601-01-01
      {UINT64_MAX, 1'833'029'933'770, 955'161'500},
  };
  for (const Case& c : cases) {
    const TimeValue v = wallFromFileTime(c.fileTime);
    EXPECT_EQ(v.wallSeconds, c.seconds) << c.fileTime;
    EXPECT_EQ(v.wallNanoseconds, c.nanoseconds) << c.fileTime;
    EXPECT_EQ(v.monotonic, 0) << c.fileTime;
  }
}

TEST(WindowsUnits, CounterTicksBecomeWholeHundredsOfNanosecondsPlusOne) {
  struct Case {
    int64_t ticks;
    int64_t frequency;
    int64_t reading;
  } cases[] = {
      {0, 10'000'000, 1},
      {1, 10'000'000, 101},
      {15'625, 10'000'000, 1'562'501},
      {3, 3'000'000, 1001},  // 1 µs, in a counter that is not 10 MHz
      {2, 3'000'000, 601},   // 666.6 ns is cut to 600
      {1, 0, 1},             // no frequency: no reading to trust
  };
  for (const Case& c : cases) {
    EXPECT_EQ(monotonicFromCounter(c.ticks, c.frequency), c.reading) << c.ticks;
  }
  // A day of a 10 MHz counter is exact.
  EXPECT_EQ(monotonicFromCounter(864'000'000'000, 10'000'000), 86'400'000'000'001);
}

}  // namespace
}  // namespace rowprobe
