// The fatal line: local time stamp, the message unchanged, one line feed, one write.
#include "run/fatal.h"

#include <unistd.h>

#include "common/console.h"
#include "common/time_stamp.h"

namespace rowprobe {

std::string failureLine(const std::tm& t, std::string_view message) {
  std::string line = formatStamp(t);
  line += ' ';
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
