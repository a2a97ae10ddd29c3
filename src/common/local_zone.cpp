// The local zone seam and the UTC fields every platform falls back to; the platform's own
// reading of the zone is in local_zone_*.cpp.
#include "common/local_zone.h"

#include "common/civil_date.h"
#include "common/system_zone.h"

namespace rowprobe {
namespace {

ZoneSource currentSource = nullptr;

int64_t floorDiv(int64_t a, int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

}  // namespace

LocalFields utcFields(int64_t wallSeconds) {
  const int64_t days = floorDiv(wallSeconds, 86400);
  const int64_t secondOfDay = wallSeconds - days * 86400;
  const CivilDate date = civilFromDays(days);
  LocalFields f;
  f.year = date.year;
  f.month = date.month;
  f.day = date.day;
  f.hour = static_cast<int>(secondOfDay / 3600);
  f.minute = static_cast<int>(secondOfDay / 60 % 60);
  f.second = static_cast<int>(secondOfDay % 60);
  f.offsetSeconds = 0;
  f.abbreviation = "UTC";
  return f;
}

LocalFields localFields(int64_t wallSeconds) {
  return currentSource != nullptr ? currentSource(wallSeconds) : systemZoneFields(wallSeconds);
}

void setZoneSource(ZoneSource source) {
  currentSource = source;
}

}  // namespace rowprobe
