// The POSIX clocks: CLOCK_REALTIME for the wall clock, CLOCK_MONOTONIC for durations.
#include <time.h>

#include "common/system_clock.h"

namespace rowprobe {
namespace {

int64_t monotonicNow() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Taken during static initialisation, before main, so every reading of the run is >= 1.
const int64_t monotonicOrigin = monotonicNow() - 1;

}  // namespace

TimeValue readSystemClocks() {
  timespec wall{};
  clock_gettime(CLOCK_REALTIME, &wall);
  TimeValue value;
  value.monotonic = monotonicNow() - monotonicOrigin;
  value.wallSeconds = static_cast<int64_t>(wall.tv_sec);
  value.wallNanoseconds = static_cast<int32_t>(wall.tv_nsec);
  return value;
}

}  // namespace rowprobe
