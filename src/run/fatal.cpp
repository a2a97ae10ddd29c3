// The fatal line: local time stamp, the message unchanged, one line feed, one write.
#include "run/fatal.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "common/console.h"

namespace rowprobe {

std::string failureLine(const std::tm& t, std::string_view message) {
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  std::string line = stamp;
  line += message;
  if (message.empty() || message.back() != '\n') line += '\n';
  return line;
}

void writeFailureLine(std::string_view message) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  writeStderr(failureLine(local, message));
}

void fatalStop(std::string_view message) {
  writeFailureLine(message);
  // _exit: no destructors, no atexit handlers, so no release action can run.
  _exit(1);
}

}  // namespace rowprobe
