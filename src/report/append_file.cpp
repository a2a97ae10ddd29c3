// Appending writes, and what a failed one does with this run's bytes already in the file.
//
// How our bytes are found while other runs append to the same file: under O_APPEND each
// write lands at the file's end as it is at that moment and leaves the offset just past
// the bytes it wrote, so the offset after a write marks that write's stretch exactly.
// Stretches that touch are one stretch of ours; a gap means another writer came between.
// After a failure, when the file ends exactly where our latest stretch ends, nothing
// follows it and it is cut off. When the file is longer, another run's bytes follow and
// cutting would destroy them: the stretch's last byte becomes a line feed instead, so only
// our partial line is malformed and the next record starts a line of its own. An earlier
// stretch (a long record goes out in several writes) that another run's bytes followed
// gets the same line feed when it ends inside a line.
//
// Each write, with the check and the repair after it, holds an advisory lock that every run
// takes, so that no other run appends between our check and our cut. The lock is only ever
// tried for a short while: a holder keeps it for one write, and a run that cannot have it
// (still held after the bound, or a file system without locks) writes unlocked, as it
// would with no lock at all. The window left then is the moment between the size check and
// the cut: an append by a writer not holding the lock that lands there is cut away too.
#include "report/append_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "common/file_ops.h"

namespace rowprobe {
namespace {

// Added to the write failure when this run's partial bytes had to stay in the file; the
// byte is the offset, counted from 0, of the first of them.
constexpr std::string_view partialRecordAt = " (a partial record was left at byte ";
constexpr std::string_view partialLineNotEnded = " and could not be ended with a line feed: ";

// About 100 ms in all: far longer than one write holds the lock, short enough to go
// unnoticed when a stuck holder makes the run give up and write unlocked.
constexpr int lockAttempts = 20;
constexpr auto lockPause = std::chrono::milliseconds(5);

}  // namespace

AppendFile::AppendFile(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}

AppendFile::~AppendFile() {
  if (fd_ >= 0) fileOps().close(fd_);
}

Status AppendFile::write(std::string_view bytes) {
  if (!status_.ok()) return status_;
  if (fd_ < 0) return Status::failure(fileErrorText("write", name_, EBADF));

  const bool locked = takeLock();
  size_t done = 0;
  const auto noteEachWrite = [&](size_t written) {
    done += written;
    noteOwnBytes(written, bytes[done - 1]);
  };
  Status result = writeAll(WriteTarget{fileOps().write, fd_, name_, EIO, noteEachWrite}, bytes);
  if (!result.ok()) status_ = takeBackOwnBytes(std::move(result));
  if (locked) fileOps().flock(fd_, LOCK_UN);
  return status_;
}

bool AppendFile::takeLock() {
  for (int attempt = 1;; ++attempt) {
    if (fileOps().flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;  // no locks on this file
    if (attempt == lockAttempts) return false;
    std::this_thread::sleep_for(lockPause);
  }
}

void AppendFile::noteOwnBytes(size_t count, char last) {
  const off_t end = fileOps().lseek(fd_, 0, SEEK_CUR);
  if (end < 0) {
    ownKnown_ = false;  // where these bytes went is unknown, so none of ours may be touched
    return;
  }
  const off_t start = end - static_cast<off_t>(count);
  if (ownKnown_ && start != ownEnd_) earlier_.push_back({ownStart_, ownEnd_, ownLast_});
  if (!ownKnown_ || start != ownEnd_) ownStart_ = start;
  ownKnown_ = true;
  ownEnd_ = end;
  ownLast_ = last;
}

Status AppendFile::takeBackOwnBytes(Status failure) {
  if (!ownKnown_) return failure;
  std::vector<Stretch> left;  // our stretches that stay, other bytes after each
  struct stat st {};
  const bool sizeKnown = fileOps().fstat(fd_, &st) == 0;
  if (sizeKnown && st.st_size == ownEnd_ && fileOps().ftruncate(fd_, ownStart_) == 0) {
    ownKnown_ = false;
  } else if (sizeKnown && st.st_size < ownEnd_) {
    // Cut below our end by someone else: a line feed there would leave a hole.
  } else {
    // Our bytes stay, with other bytes after them or with a size or cut that failed; a
    // line feed in place of the last one is right in either case.
    left.push_back({ownStart_, ownEnd_, ownLast_});
  }
  // An earlier stretch of ours that ends inside a record has another run's record glued to
  // it; its last byte becomes a line feed too.
  left.insert(left.begin(), earlier_.begin(), earlier_.end());
  if (left.empty()) return failure;

  std::string text = failure.text();
  text += partialRecordAt;
  text += std::to_string(left.front().start);
  Status ended;
  for (const Stretch& stretch : left) {
    Status one = endPartialLine(stretch);
    if (ended.ok()) ended = std::move(one);
  }
  if (!ended.ok()) {
    text += partialLineNotEnded;
    text += ended.text();
  }
  text += ')';
  return Status::failure(std::move(text));
}

// The failure's text is the system's description alone.
Status AppendFile::endPartialLine(const Stretch& stretch) {
  if (stretch.last == '\n') return okStatus();
  const off_t at = stretch.end - 1;
  // Linux appends every pwrite on an O_APPEND descriptor whatever the offset, so append mode
  // goes first; nothing is written through this descriptor after a failure anyway.
  const int flags = fileOps().fcntl(fd_, F_GETFL, 0);
  int err = 0;
  if (flags < 0 || fileOps().fcntl(fd_, F_SETFL, flags & ~O_APPEND) < 0) {
    err = errno;
  } else {
    const ssize_t n = fileOps().pwrite(fd_, "\n", 1, at);
    if (n == 1) return okStatus();
    err = n < 0 ? errno : EIO;
  }
  return Status::failure(errorDescription(err));
}

void AppendFile::close() {
  if (fd_ < 0) return;
  const int result = fileOps().close(fd_);
  const int err = errno;
  fd_ = -1;
  if (result != 0 && status_.ok()) status_ = Status::failure(fileErrorText("close", name_, err));
}

}  // namespace rowprobe
