// The arithmetic of a Windows zone, free of Win32 so it is tested on every platform: the
// abbreviation table and its fall-backs, and the offset that a zone's rules give an instant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/local_zone.h"

namespace rowprobe {

// One row of the generated table (windows_zone_table.cpp), sorted by name.
struct WindowsZoneRow {
  const char* name;  // the English standard name Windows gives the zone
  const char* standard;
  const char* daylight;
};
extern const WindowsZoneRow windowsZoneTable[];
extern const size_t windowsZoneTableSize;

// The row for an English zone name, or nullptr.
const WindowsZoneRow* findWindowsZone(std::string_view name);

struct ZoneAbbreviations {
  std::string standard;  // may be empty: the numeric offset is shown instead
  std::string daylight;
};

// The localised name -> English name translation; empty when the name is unknown.
using ZoneNameTranslation = std::function<std::string(std::string_view localisedName)>;

// The table row for the standard name, else for its translation, else the capital letters
// A to Z of each name.
ZoneAbbreviations windowsZoneAbbreviations(std::string_view standardName,
                                           std::string_view daylightName,
                                           const ZoneNameTranslation& toEnglish);

// A transition as Windows states it (SYSTEMTIME): year 0 means "the day-th dayOfWeek of the
// month, every year" (day 5 is the last one); any other year is that one date. Month 0
// means the zone has no daylight saving time.
struct WindowsTransition {
  int year = 0;
  int month = 0;      // 1 to 12
  int dayOfWeek = 0;  // 0 is Sunday
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int milliseconds = 0;
};

// Biases in minutes, UTC = local time + bias (so west of UTC is positive).
struct WindowsZoneRules {
  int32_t bias = 0;
  int32_t standardBias = 0;
  int32_t daylightBias = 0;
  WindowsTransition standardDate;  // daylight time ends, stated in daylight time
  WindowsTransition daylightDate;  // daylight time begins, stated in standard time
};

// Whether daylight time is in force at the instant under rules stated for its year.
bool windowsDaylightAt(const WindowsZoneRules& rules, int64_t wallSeconds);

// The local fields of the instant in the zone.
LocalFields windowsLocalFields(const WindowsZoneRules& rules, const ZoneAbbreviations& names,
                               int64_t wallSeconds);

}  // namespace rowprobe
