// Unbuffered console writes straight to the file descriptors.
#include "common/console.h"

#include "common/file_ops.h"

namespace rowprobe {
namespace {

// One write call in the normal case; only a short write or a signal makes a second one.
// A console that is gone is not the run's failure, so the outcome is dropped.
void writeConsole(int fd, std::string_view text) {
  (void)writeAll(WriteTarget{consoleWrite, fd, {}, EIO, {}}, text);
}

}  // namespace

void writeStdout(std::string_view text) {
  writeConsole(1, text);
}
void writeStderr(std::string_view text) {
  writeConsole(2, text);
}

}  // namespace rowprobe
