// Conversions from the Windows clocks' units, kept free of Win32 so they are tested anywhere.
#pragma once

#include <cstdint>

#include "common/clock.h"

namespace rowprobe {

// 100-nanosecond intervals between 1601-01-01 and 1970-01-01, both UTC.
inline constexpr int64_t fileTimeUnixEpoch = 116'444'736'000'000'000;

// A FILETIME count as a wall-clock instant; nanoseconds are a multiple of 100.
TimeValue wallFromFileTime(uint64_t fileTime);

// Performance-counter ticks since the origin as a monotonic reading: whole 100 ns units
// in nanoseconds, plus the 1 that keeps the first reading above zero.
int64_t monotonicFromCounter(int64_t ticksSinceOrigin, int64_t frequency);

}  // namespace rowprobe
