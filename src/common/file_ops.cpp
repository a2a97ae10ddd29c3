// The file seam and the one write-all loop; the system calls are in file_ops_*.cpp.
#include "common/file_ops.h"

#include <cerrno>

namespace rowprobe {

// Built on the first call, so it is ready even during static initialisation; callers get a
// reference, and assigning through it changes the calls for the whole process.
FileOps& fileOps() {
  static FileOps ops = systemFileOps();
  return ops;
}

void resetFileOps() {
  fileOps() = systemFileOps();
}

std::string fileErrorText(const char* op, const std::string& name, int err) {
  std::string text = op;
  text += ' ';
  text += name;
  text += ": ";
  text += errorDescription(err);
  return text;
}

Status writeAll(const WriteTarget& target, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = target.call(target.fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A call that returns 0 sets no errno, so the target's own error stands in.
    const int err = n < 0 ? errno : target.stalledError;
    if (n <= 0) return Status::failure(fileErrorText("write", target.name, err));
    // Told before the next call, so progress is known even if a later write fails.
    if (target.afterEachWrite) target.afterEachWrite(static_cast<size_t>(n));
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return okStatus();
}

}  // namespace rowprobe
