// The file-system seam: every file the programs read, write, replace, remove, list or
// inspect goes through these calls. They are built on the FileOps table (file_ops.h), which
// tests replace to make any single system call fail; failures come back as values.
// Unless said otherwise a failure's text is "op NAME: description".
// Not thread-safe while a test changes the table.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_ops.h"
#include "common/status.h"

namespace rowprobe {

// What a caller may hold against a file before reading it, given the status of the file
// that was opened (so a link is judged by what it leads to); a failure it returns is the
// read's, unchanged.
using OpenFileCheck = std::function<Status(const struct stat&)>;

// The file's bytes: "open NAME" or "read NAME", and with a check "stat NAME".
[[nodiscard]] Result<std::string> readWholeFile(const std::string& path,
                                                const OpenFileCheck& check = {});

// A descriptor whose writes all land at the file's end, the file made with `mode` (less the
// umask) when missing: "open NAME". The caller owns the descriptor.
[[nodiscard]] Result<int> openForAppend(const std::string& path, mode_t mode);

// A new file holding `bytes`, made with `mode` (less the umask). An existing file is never
// truncated and a link left at the name is never followed; once made, a file that cannot
// be written whole is removed again. "open", "write" or "close NAME"; a write that takes
// nothing fails with `stalledError`.
[[nodiscard]] Status createExclusive(const std::string& path, std::string_view bytes, mode_t mode,
                                     int stalledError);

// A file's new contents written beside it under a temporary name of its own, and put in
// its place in one step only when they are whole: readers see the old file or the new
// one, never a part. The temporary is created exclusively (no link is followed, no other
// file is taken over) in the target's directory; commit() gives it `mode` whatever the
// umask, syncs it, closes it and renames it over the target (a link at the target's name
// is replaced, not followed). Failures name the temporary ("open", "write", "chmod",
// "sync", "close", "rename TEMP"); after one, and when dropped uncommitted, the temporary
// is removed. Single-threaded; owns its descriptor.
class FileReplacement {
 public:
  [[nodiscard]] static Result<FileReplacement> begin(const std::string& target, mode_t mode);
  FileReplacement(FileReplacement&& other) noexcept;
  FileReplacement& operator=(FileReplacement&&) = delete;
  FileReplacement(const FileReplacement&) = delete;
  ~FileReplacement();

  // Every byte, or the failure; nothing is written after a failure.
  [[nodiscard]] Status write(std::string_view bytes);
  // Once; a write's earlier failure is returned unchanged.
  [[nodiscard]] Status commit();

  const std::string& temporaryName() const { return temporary_; }

 private:
  FileReplacement(int fd, std::string target, std::string temporary, mode_t mode);
  void discard();

  int fd_;
  std::string target_;
  std::string temporary_;
  mode_t mode_;
  Status failure_;
};

// The whole replacement in one call.
[[nodiscard]] Status replaceFile(const std::string& target, std::string_view bytes, mode_t mode);

// "remove NAME".
[[nodiscard]] Status removeFile(const std::string& path);

// The directory's names, "." and ".." left out, in the system's order. A listing that
// fails part-way keeps the names read so far; one that read none fails with "NAME:
// description".
[[nodiscard]] Result<std::vector<std::string>> listDirectory(const std::string& path);

// What the path names, following links. "NAME: description", a not-found failure when the
// path or a directory on it does not exist.
[[nodiscard]] Result<PathInfo> inspectPath(const std::string& path);

}  // namespace rowprobe
