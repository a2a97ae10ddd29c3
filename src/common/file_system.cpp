// The file-system seam over the FileOps table.
#include "common/file_system.h"

#include <fcntl.h>

#include <cerrno>
#include <random>

namespace rowprobe {
namespace {

// The error number is a parameter so that a caller can save errno before a clean-up call
// overwrites it.
Status failure(const char* op, const std::string& name, int err) {
  return Status::failure(fileErrorText(op, name, err));
}

// Names to try for a temporary beside `target`: the plain one first, then, while a file of
// that name is in the way (another writer's, or one a crash left), a few random ones.
constexpr int temporaryAttempts = 16;

// For target "a.csv", attempt 0 gives "a.csv.tmp"; each later attempt gives "a.csv.tmp-" and
// twelve random hex digits.
std::string temporaryCandidate(const std::string& target, int attempt) {
  std::string name = target + ".tmp";
  if (attempt == 0) return name;
  // Seeded once per thread, on the first retry, so the usual first attempt needs no random
  // numbers.
  thread_local std::mt19937_64 generator{std::random_device{}()};
  static constexpr char digits[] = "0123456789abcdef";
  uint64_t bits = generator();
  name += '-';
  // Lowest four bits first: bits ending in 0x3a give "a3" as the first two digits.
  for (int i = 0; i < 12; ++i, bits >>= 4) name += digits[bits & 15];
  return name;
}

}  // namespace

Result<std::string> readWholeFile(const std::string& path, const OpenFileCheck& check) {
  const int fd = fileOps().open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return failure("open", path, errno);
  if (check) {
    struct stat st {};
    // The failure text is built here, before the close below can change errno.
    Status checked = fileOps().fstat(fd, &st) == 0 ? check(st) : failure("stat", path, errno);
    if (!checked.ok()) {
      fileOps().close(fd);
      return checked;
    }
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = fileOps().read(fd, buffer, sizeof buffer);
    // A signal that interrupts the read before any data arrives is no failure; the same read is
    // tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      fileOps().close(fd);
      return failure("read", path, err);
    }
    // Zero means end of file, so an empty file gives an empty string, not a failure.
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  // Every byte is already in memory; a failed close of a read-only descriptor loses nothing.
  fileOps().close(fd);
  return bytes;
}

Result<int> openForAppend(const std::string& path, mode_t mode) {
  const int fd = fileOps().open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, mode);
  if (fd < 0) return failure("open", path, errno);
  return fd;
}

Status createExclusive(const std::string& path, std::string_view bytes, mode_t mode,
                       int stalledError) {
  const int fd =
      fileOps().open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  // Nothing is unlinked here: the open may have failed because another file already has the name.
  // Past this point the file is this call's own and may be removed.
  if (fd < 0) return failure("open", path, errno);
  Status written = writeAll(WriteTarget{fileOps().write, fd, path, stalledError, {}}, bytes);
  if (!written.ok()) {
    fileOps().close(fd);
    fileOps().unlink(path.c_str());
    return written;
  }
  // Some file systems report a failed write only at close, so a failure here also counts as an
  // incomplete file.
  if (fileOps().close(fd) != 0) {
    const int err = errno;
    fileOps().unlink(path.c_str());
    return failure("close", path, err);
  }
  return okStatus();
}

Result<FileReplacement> FileReplacement::begin(const std::string& target, mode_t mode) {
  Status first;
  for (int attempt = 0; attempt < temporaryAttempts; ++attempt) {
    std::string temporary = temporaryCandidate(target, attempt);
    const int fd = fileOps().open(temporary.c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) return FileReplacement(fd, target, std::move(temporary), mode);
    const int err = errno;
    // Kept so that when all sixteen names are taken the caller hears about the plain ".tmp" name,
    // not the last random one.
    if (attempt == 0) first = failure("open", temporary, err);
    // Only a name already in use is worth another try; a missing directory or a refused permission
    // would fail for the next name too.
    if (err != EEXIST) return attempt == 0 ? first : failure("open", temporary, err);
  }
  return first;
}

FileReplacement::FileReplacement(int fd, std::string target, std::string temporary, mode_t mode)
    : fd_(fd), target_(std::move(target)), temporary_(std::move(temporary)), mode_(mode) {}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : fd_(other.fd_),
      target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      mode_(other.mode_),
      failure_(std::move(other.failure_)) {
  // The moved-from object must own nothing, or its destructor would close the descriptor and
  // unlink the temporary that now belong to the new object. A moved-from string need not be empty,
  // hence the explicit clear.
  other.fd_ = -1;
  other.temporary_.clear();
}

FileReplacement::~FileReplacement() {
  discard();
}

// May run twice, as after a failed commit() and then in the destructor: both members are reset, so
// the second run does nothing.
void FileReplacement::discard() {
  if (fd_ >= 0) fileOps().close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) fileOps().unlink(temporary_.c_str());
  temporary_.clear();
}

Status FileReplacement::write(std::string_view bytes) {
  if (!failure_.ok()) return failure_;
  // The descriptor is gone after commit() or a move.
  if (fd_ < 0) return failure("write", temporary_, EBADF);
  failure_ = writeAll(WriteTarget{fileOps().write, fd_, temporary_, EIO, {}}, bytes);
  return failure_;
}

Status FileReplacement::commit() {
  if (fd_ < 0 && failure_.ok()) return failure("close", temporary_, EBADF);
  Status status = std::move(failure_);
  // Moving from a Status leaves its kind in place, so without this reset a later call would return
  // a failure that may have lost its text instead of EBADF.
  failure_ = okStatus();
  // The mode is set on the open file, so the umask does not decide who may read the result.
  if (status.ok() && fileOps().fchmod(fd_, mode_) != 0)
    status = failure("chmod", temporary_, errno);
  // Synced before the rename, so that a crash cannot leave the target's name on contents that
  // never reached the disk.
  if (status.ok() && fileOps().fsync(fd_) != 0) status = failure("sync", temporary_, errno);
  const int closed = fileOps().close(fd_);
  const int closeError = errno;
  // Cleared even when the close failed, so that discard() does not close a number that may since
  // have been reused.
  fd_ = -1;
  if (closed != 0 && status.ok()) status = failure("close", temporary_, closeError);
  if (status.ok() && fileOps().rename(temporary_.c_str(), target_.c_str()) != 0)
    status = failure("rename", temporary_, errno);
  if (status.ok()) {
    // The name no longer belongs to this object; left set, the destructor would unlink whatever
    // file has it by then.
    temporary_.clear();
  } else {
    discard();
  }
  return status;
}

Status replaceFile(const std::string& target, std::string_view bytes, mode_t mode) {
  Result<FileReplacement> replacement = FileReplacement::begin(target, mode);
  if (!replacement.ok()) return replacement.status();
  Status written = replacement->write(bytes);
  // The destructor of the replacement removes the temporary on this path; the target is untouched.
  if (!written.ok()) return written;
  return replacement->commit();
}

Status removeFile(const std::string& path) {
  if (fileOps().unlink(path.c_str()) != 0) return failure("remove", path, errno);
  return okStatus();
}

Result<std::vector<std::string>> listDirectory(const std::string& path) {
  std::vector<std::string> names;
  if (fileOps().list(path.c_str(), &names) != 0 && names.empty()) {
    return Status::failure(path + ": " + errorDescription(errno));
  }
  return names;
}

Result<PathInfo> inspectPath(const std::string& path) {
  PathInfo info;
  if (fileOps().inspect(path.c_str(), &info) == 0) return info;
  // Saved first, because building the text may change errno before isAbsentError looks at it.
  const int err = errno;
  std::string text = path + ": " + errorDescription(err);
  return isAbsentError(err) ? Status::notFound(std::move(text)) : Status::failure(std::move(text));
}

}  // namespace rowprobe
