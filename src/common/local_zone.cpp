// The local zone seam and the UTC fields every platform falls back to; the platform's own
// reading of the zone is in local_zone_*.cpp.
#include "common/local_zone.h"

#include "common/system_zone.h"

namespace rowprobe {
namespace {

ZoneSource currentSource = nullptr;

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
  return currentSource != nullptr ? currentSource(wallSeconds) : systemZoneFields(wallSeconds);
}

void setZoneSource(ZoneSource source) {
  currentSource = source;
}

}  // namespace rowprobe
