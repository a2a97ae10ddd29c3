// The local time zone at one instant: calendar fields, offset and abbreviation. Behind a
// replaceable source so tests can pin a zone without touching the process environment.
#pragma once

#include <cstdint>
#include <string>

namespace rowprobe {

struct LocalFields {
  int64_t year = 1970;
  int month = 1;  // 1 to 12
  int day = 1;    // 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int64_t offsetSeconds = 0;  // east of UTC is positive
  std::string abbreviation;   // may be empty
};

// The process's zone (TZ or the system's setting) at the instant.
LocalFields localFields(int64_t wallSeconds);

using ZoneSource = LocalFields (*)(int64_t wallSeconds);
void setZoneSource(ZoneSource source);  // nullptr restores the process's zone

// Plain UTC fields; also the answer when the zone cannot give one for the instant.
LocalFields utcFields(int64_t wallSeconds);

}  // namespace rowprobe
