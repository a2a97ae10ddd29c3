// Local time stamps for the fatal line and the client's diagnostic lines.
#include "common/time_stamp.h"

#include <cstdio>

namespace rowprobe {

std::string formatStamp(const std::tm& t) {
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return stamp;
}

std::string localStampNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return formatStamp(local);
}

}  // namespace rowprobe
