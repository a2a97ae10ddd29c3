// Windows clock arithmetic: 100 ns units and performance-counter ticks.
#include "common/win_units.h"

namespace rowprobe {

TimeValue wallFromFileTime(uint64_t fileTime) {
  const __extension__ __int128 sinceEpoch = static_cast<__int128>(fileTime) - fileTimeUnixEpoch;
  __extension__ __int128 seconds = sinceEpoch / 10'000'000;
  __extension__ __int128 units = sinceEpoch % 10'000'000;
  if (units < 0) {  // before 1970: keep the fraction positive
    units += 10'000'000;
    seconds -= 1;
  }
  TimeValue value;
  value.wallSeconds = static_cast<int64_t>(seconds);
  value.wallNanoseconds = static_cast<int32_t>(units * 100);
  return value;
}

int64_t monotonicFromCounter(int64_t ticksSinceOrigin, int64_t frequency) {
  if (frequency <= 0) return 1;
  // Ticks to 100 ns units without overflow, then to nanoseconds.
  const __extension__ __int128 units = static_cast<__int128>(ticksSinceOrigin) * 10'000'000 / frequency;
  return static_cast<int64_t>(units * 100 + 1);
}

}  // namespace rowprobe
