// Local zone lookup through localtime_r, whose tm_zone carries the zone database's
// abbreviation; instants it cannot convert, and a zone setting that cannot be read, are
// shown in UTC.
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <limits>
#include <string>

#include "common/system_zone.h"

namespace rowprobe {
namespace {

// The C library treats a TZ naming a zone file it cannot read as a rule text and shows
// its letters (or nothing) as a zero-offset abbreviation. A rule text always carries an
// offset, so a value without digits whose file is missing names no zone at all.
bool zoneSettingUnreadable() {
  const char* tz = std::getenv("TZ");
  if (tz == nullptr) return false;  // the system's zone; the C library falls back to UTC itself
  std::string name = tz[0] == ':' ? tz + 1 : tz;
  if (name.empty()) return false;
  if (name.find_first_of("0123456789") != std::string::npos) return false;
  if (name[0] != '/') {
    const char* dir = std::getenv("TZDIR");
    name = std::string(dir != nullptr && *dir != '\0' ? dir : "/usr/share/zoneinfo") + "/" + name;
  }
  return access(name.c_str(), R_OK) != 0;
}

}  // namespace

LocalFields systemZoneFields(int64_t wallSeconds) {
  if (zoneSettingUnreadable()) return utcFields(wallSeconds);
  if (wallSeconds < std::numeric_limits<time_t>::min() ||
      wallSeconds > std::numeric_limits<time_t>::max()) {
    return utcFields(wallSeconds);
  }
  const time_t t = static_cast<time_t>(wallSeconds);
  tm local{};
  if (localtime_r(&t, &local) == nullptr) return utcFields(wallSeconds);
  LocalFields f;
  f.year = static_cast<int64_t>(local.tm_year) + 1900;
  f.month = local.tm_mon + 1;
  f.day = local.tm_mday;
  f.hour = local.tm_hour;
  f.minute = local.tm_min;
  f.second = local.tm_sec;
  f.offsetSeconds = local.tm_gmtoff;
  if (local.tm_zone != nullptr) f.abbreviation = local.tm_zone;
  return f;
}

}  // namespace rowprobe
