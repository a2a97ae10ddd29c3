// The Windows clocks: the precise system time for the wall clock and the performance
// counter for durations, both counted in the system's 100-nanosecond units.
#include <windows.h>

#include "common/system_clock.h"
#include "common/windows_units.h"

namespace rowprobe {
namespace {

int64_t counterFrequency() {
  LARGE_INTEGER f{};
  QueryPerformanceFrequency(&f);
  return f.QuadPart;
}

int64_t counterNow() {
  LARGE_INTEGER c{};
  QueryPerformanceCounter(&c);
  return c.QuadPart;
}

const int64_t frequency = counterFrequency();
// Taken during static initialisation, before main, so every reading of the run is >= 1.
const int64_t counterOrigin = counterNow();

}  // namespace

TimeValue readSystemClocks() {
  FILETIME ft{};
  GetSystemTimePreciseAsFileTime(&ft);
  const int64_t ticks = counterNow();
  const uint64_t fileTime = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  TimeValue value = wallFromFileTime(fileTime);
  value.monotonic = monotonicFromCounter(ticks - counterOrigin, frequency);
  return value;
}

}  // namespace rowprobe
