// Appending writes and the removal of this run's own bytes after a failed one.
//
// How our bytes are found under O_APPEND, where other runs may append to the same file:
// before each write the file's size is read. If it is not exactly where our previous bytes
// ended, a new stretch starts there. Other writers only ever add bytes, so after a failure
// the file's size equals stretch start + our bytes only if nobody wrote between or after
// them; only then is the file cut back to the stretch start. Any other size means foreign
// bytes may follow ours, and the file is left as it is. The one window left open is the
// moment between that last size check and the cut; without a lock it cannot be closed.
#include "report/append_file.h"

#include <sys/stat.h>

#include <cerrno>

#include "common/file_ops.h"

namespace rowprobe {

AppendFile::AppendFile(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}

AppendFile::~AppendFile() {
  if (fd_ >= 0) fileOps().close(fd_);
}

bool AppendFile::write(std::string_view bytes) {
  if (failure_ || fd_ < 0) return false;
  struct stat st {};
  if (fileOps().fstat(fd_, &st) == 0) {
    if (!stretchKnown_ || st.st_size != stretchStart_ + stretchLength_) {
      stretchKnown_ = true;
      stretchStart_ = st.st_size;
      stretchLength_ = 0;
    }
  } else {
    stretchKnown_ = false;
  }

  size_t done = 0;
  int err = 0;
  while (done < bytes.size()) {
    const ssize_t n = fileOps().write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    if (n == 0) {
      err = EIO;  // no progress and no reason given
      break;
    }
    done += static_cast<size_t>(n);
    stretchLength_ += static_cast<off_t>(n);
  }
  if (done == bytes.size()) return true;

  failure_ = fileErrorText("write", name_, err);
  takeBackOwnBytes();
  return false;
}

void AppendFile::takeBackOwnBytes() {
  if (!stretchKnown_ || stretchLength_ == 0) return;
  struct stat st {};
  if (fileOps().fstat(fd_, &st) != 0) return;
  if (st.st_size != stretchStart_ + stretchLength_) return;
  if (fileOps().ftruncate(fd_, stretchStart_) == 0) stretchLength_ = 0;
}

void AppendFile::close() {
  if (fd_ < 0) return;
  const int result = fileOps().close(fd_);
  const int err = errno;
  fd_ = -1;
  if (result != 0 && !failure_) failure_ = fileErrorText("close", name_, err);
}

}  // namespace rowprobe
