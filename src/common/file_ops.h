// The file-system calls the run makes, behind one table of function pointers so that
// tests can make any single call fail and another platform can supply its own. Not
// thread-safe to modify; set up before use.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <functional>
#include <string>
#include <string_view>

#include "common/status.h"

namespace rowprobe {

struct FileOps {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buf, size_t n);
  ssize_t (*write)(int fd, const void* buf, size_t n);
  int (*close)(int fd);
  int (*fstat)(int fd, struct stat* st);
  int (*stat)(const char* path, struct stat* st);
  int (*ftruncate)(int fd, off_t length);
  off_t (*lseek)(int fd, off_t offset, int whence);
  ssize_t (*pwrite)(int fd, const void* buf, size_t n, off_t offset);
  int (*fcntl)(int fd, int cmd, int arg);  // the integer-argument commands (F_GETFL, F_SETFL)
  int (*flock)(int fd, int operation);     // advisory whole-file lock (LOCK_EX, LOCK_NB, LOCK_UN)
};

// The process-wide table; starts out as the real POSIX calls.
FileOps& fileOps();

// Restores the real calls (for test teardown).
void resetFileOps();

// "op name: description", the form every file failure text takes.
std::string fileErrorText(const char* op, const std::string& name, int err);

// Where writeAll sends its bytes and how it names a failure ("write NAME: description").
struct WriteTarget {
  ssize_t (*call)(int fd, const void* buf, size_t n);  // fileOps().write, or ::write for consoles
  int fd = -1;
  std::string name;
  // The errno for a call that takes nothing: callers know whether that means a full file.
  int stalledError = EIO;
  std::function<void(size_t written)> afterEachWrite;  // told every successful call's count
};

// The one loop that writes a whole buffer: interrupted calls are repeated and short writes
// continued; a call that takes nothing fails instead of spinning.
[[nodiscard]] Status writeAll(const WriteTarget& target, std::string_view bytes);

}  // namespace rowprobe
