// Local zone lookup through localtime_r, whose tm_zone carries the zone database's
// abbreviation; instants it cannot convert, and a zone setting that cannot be read, are
// shown in UTC.
#include "common/local_zone.h"

#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <limits>
#include <string>

namespace rowprobe {
namespace {

ZoneSource currentSource = nullptr;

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

LocalFields systemFields(int64_t wallSeconds) {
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

int64_t floorDiv(int64_t a, int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

}  // namespace

LocalFields utcFields(int64_t wallSeconds) {
  // Days to civil date in the proleptic Gregorian calendar (H. Hinnant's algorithm), in
  // 64-bit so that no instant overflows.
  const int64_t days = floorDiv(wallSeconds, 86400);
  const int64_t secondOfDay = wallSeconds - days * 86400;
  const int64_t z = days + 719468;
  const int64_t era = floorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  LocalFields f;
  f.year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  f.month = static_cast<int>(month);
  f.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  f.hour = static_cast<int>(secondOfDay / 3600);
  f.minute = static_cast<int>(secondOfDay / 60 % 60);
  f.second = static_cast<int>(secondOfDay % 60);
  f.offsetSeconds = 0;
  f.abbreviation = "UTC";
  return f;
}

LocalFields localFields(int64_t wallSeconds) {
  return currentSource != nullptr ? currentSource(wallSeconds) : systemFields(wallSeconds);
}

void setZoneSource(ZoneSource source) {
  currentSource = source;
}

}  // namespace rowprobe
