// Local time stamps for the fatal line and the client's diagnostic lines.
#include "common/time_stamp.h"

#include <cstdio>

#include "common/local_zone.h"

namespace rowprobe {

std::string formatStamp(const std::tm& t) {
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return stamp;
}

std::tm localTimeNow() {
  // Through the zone seam rather than the C library, whose zone on some systems follows
  // variables of its own.
  const LocalFields f = localFields(static_cast<int64_t>(std::time(nullptr)));
  std::tm local{};
  local.tm_year = static_cast<int>(f.year - 1900);
  local.tm_mon = f.month - 1;
  local.tm_mday = f.day;
  local.tm_hour = f.hour;
  local.tm_min = f.minute;
  local.tm_sec = f.second;
  return local;
}

std::string localStampNow() {
  return formatStamp(localTimeNow());
}

}  // namespace rowprobe
