// The two clocks of a run, read together, and the difference of two readings.
#include "common/clock.h"

#include <limits>

#include "common/system_clock.h"

namespace rowprobe {
namespace {

ClockSource currentSource = nullptr;

// Wide enough for any difference of two 64-bit values, even in nanoseconds of seconds.
__extension__ typedef __int128 Wide;

int64_t clampToInt64(Wide value) {
  constexpr auto lowest = std::numeric_limits<int64_t>::min();
  constexpr auto highest = std::numeric_limits<int64_t>::max();
  if (value > highest) return highest;
  if (value < lowest) return lowest;
  return static_cast<int64_t>(value);
}

}  // namespace

TimeValue readClock() {
  return currentSource != nullptr ? currentSource() : readSystemClocks();
}

void setClockSource(ClockSource source) {
  currentSource = source;
}

int64_t durationBetween(const TimeValue& start, const TimeValue& end) {
  // A value built by hand may carry no monotonic reading; then only the wall clock is left.
  if (start.monotonic == 0 || end.monotonic == 0) {
    Wide seconds = static_cast<Wide>(end.wallSeconds) - start.wallSeconds;
    return clampToInt64(seconds * 1'000'000'000 + (end.wallNanoseconds - start.wallNanoseconds));
  }
  return clampToInt64(static_cast<Wide>(end.monotonic) - start.monotonic);
}

double durationSeconds(int64_t nanoseconds) {
  const int64_t whole = nanoseconds / 1'000'000'000;  // truncates toward zero
  const int64_t rest = nanoseconds % 1'000'000'000;   // keeps the sign of nanoseconds
  return static_cast<double>(whole) + static_cast<double>(rest) / 1e9;
}

}  // namespace rowprobe
