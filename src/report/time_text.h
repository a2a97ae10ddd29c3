// The text forms of time values and durations, in the process's local zone. None depends
// on the locale and none can fail.
#pragma once

#include <cstdint>
#include <string>

#include "common/clock.h"

namespace rowprobe {

// "2025-03-14 09:26:53.1234567 +0300 MSK m=+0.046875001"
std::string formatFullTime(const TimeValue& value);

// "1h2m3.000000001s", "15.625ms", "1.5µs", "999ns", "0s"
std::string formatDuration(int64_t nanoseconds);

// Two decimals, correctly rounded with ties to even: "0.12", "-0.00"
std::string formatSeconds(double seconds);

// "2025-03-14T09:26:53+03:00", "2025-03-14T06:26:53Z"
std::string formatRfc3339(const TimeValue& value);

// "2025-03-14 09:26:53"
std::string formatDateAndSecond(const TimeValue& value);

// "20250314"
std::string formatDate(const TimeValue& value);

}  // namespace rowprobe
