// The system calls beneath the file seam (file_system.h), behind one table of function
// pointers so that tests can make any single call fail and each platform supplies its own
// (file_ops_posix.cpp, file_ops_win.cpp). Not thread-safe to modify; set up before use.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <compare>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"

// Flags that not every system has. Where they are missing the file calls behave as if they
// were given: descriptors are never inherited, and an exclusive create never follows a link.
#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0
#endif
// The commands of fcntl and flock that the table offers on every platform, with their
// POSIX values where the system has no such calls of its own.
#ifndef F_GETFL
#define F_GETFL 3
#define F_SETFL 4
#endif
#ifndef LOCK_EX
#define LOCK_SH 1
#define LOCK_EX 2
#define LOCK_NB 4
#define LOCK_UN 8
#endif

namespace rowprobe {

// The same for every path that reaches the file.
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t file = 0;
  auto operator<=>(const FileIdentity&) const = default;
};

// What a path names; Other is a FIFO, a device or a socket, which callers skip.
enum class PathKind { Regular, Directory, Other };

struct PathInfo {
  PathKind kind = PathKind::Other;
  uint64_t size = 0;
  FileIdentity identity;
};

// Each call answers as the system call it is named after: -1 (or a negative count) with
// errno set on failure.
struct FileOps {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buf, size_t n);
  ssize_t (*write)(int fd, const void* buf, size_t n);
  int (*close)(int fd);
  int (*fstat)(int fd, struct stat* st);
  int (*ftruncate)(int fd, off_t length);
  off_t (*lseek)(int fd, off_t offset, int whence);
  ssize_t (*pwrite)(int fd, const void* buf, size_t n, off_t offset);
  int (*fcntl)(int fd, int cmd, int arg);  // the integer-argument commands (F_GETFL, F_SETFL)
  int (*flock)(int fd, int operation);     // advisory whole-file lock (LOCK_EX, LOCK_NB, LOCK_UN)
  int (*fchmod)(int fd, mode_t mode);      // 0 where files carry no mode bits
  int (*fsync)(int fd);
  int (*rename)(const char* from, const char* to);  // over an existing `to`, in one step
  int (*unlink)(const char* path);
  int (*inspect)(const char* path, PathInfo* info);  // follows links, as stat does
  // Every name but "." and ".."; on a failure part-way the names read so far are kept.
  int (*list)(const char* path, std::vector<std::string>* names);
};

// The process-wide table; starts out as the system's calls.
FileOps& fileOps();

// Restores the real calls (for test teardown).
void resetFileOps();

// The platform's part (file_ops_*.cpp). Error numbers are errno values; on Windows they
// may also carry a system error code (see file_ops_win.h).
FileOps systemFileOps();

// The plain write for the console streams, outside the table so that tests failing the
// table's writes leave the console alone.
ssize_t consoleWrite(int fd, const void* buf, size_t n);

// Whether a failed call means the file, or a directory on its path, does not exist.
bool isAbsentError(int err);

// The system's description of an error number (a Windows code it carries included): the
// one place an error number becomes text.
std::string errorDescription(int err);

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
