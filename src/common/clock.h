// The run's time values: a wall-clock instant and a monotonic reading taken together.
#pragma once

#include <cstdint>

namespace rowprobe {

struct TimeValue {
  int64_t wallSeconds = 0;      // since 1970-01-01 00:00:00 UTC
  int32_t wallNanoseconds = 0;  // 0 to 999999999
  int64_t monotonic = 0;        // ns, counted from 1 ns before the clock's value at start-up; >= 1
};

// Reads both clocks. Tests may replace the source through setClockSource.
TimeValue readClock();

using ClockSource = TimeValue (*)();
void setClockSource(ClockSource source);  // nullptr restores the real clocks

// end - start from the monotonic readings, clamped to the 64-bit range; a value without a
// monotonic reading (0, never one from readClock) falls back to the wall-clock instants.
int64_t durationBetween(const TimeValue& start, const TimeValue& end);

// Whole seconds plus the remaining nanoseconds / 1e9, as a double.
double durationSeconds(int64_t nanoseconds);

}  // namespace rowprobe
