// Windows clock arithmetic: 100 ns units and performance-counter ticks.
#include "common/windows_units.h"

namespace rowprobe {
namespace {

// A FILETIME spans 64 unsigned bits, and ticks times 10^7 need more than 64.
__extension__ typedef __int128 Wide;

}  // namespace

TimeValue wallFromFileTime(uint64_t fileTime) {
  const Wide sinceEpoch = static_cast<Wide>(fileTime) - fileTimeUnixEpoch;
  Wide seconds = sinceEpoch / 10'000'000;
  Wide units = sinceEpoch % 10'000'000;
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
  // Whole 100 ns units first, so the reading is a multiple of 100 plus the 1.
  const Wide units = static_cast<Wide>(ticksSinceOrigin) * 10'000'000 / frequency;
  return static_cast<int64_t>(units * 100 + 1);
}

}  // namespace rowprobe
