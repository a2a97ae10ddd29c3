// The POSIX calls behind the file seam, and their error texts.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/file_ops.h"

namespace rowprobe {
namespace {

// open and fcntl are variadic, so their addresses do not fit the table's fixed-argument pointers;
// these wrappers do.
int realOpen(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}
int realFcntl(int fd, int cmd, int arg) {
  return ::fcntl(fd, cmd, arg);
}
int realRename(const char* from, const char* to) {
  return std::rename(from, to);
}

int realInspect(const char* path, PathInfo* info) {
  struct stat st {};
  if (::stat(path, &st) != 0) return -1;
  info->kind = S_ISREG(st.st_mode)   ? PathKind::Regular
               : S_ISDIR(st.st_mode) ? PathKind::Directory
                                     : PathKind::Other;
  info->size = static_cast<uint64_t>(st.st_size);
  // Inode numbers repeat across file systems, so the device is needed as well.
  info->identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return 0;
}

int realList(const char* path, std::vector<std::string>* names) {
  DIR* dir = ::opendir(path);
  if (dir == nullptr) return -1;
  for (;;) {
    // readdir returns null both at the end and on failure, and only errno tells them apart, so it
    // is cleared before each call.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names->emplace_back(name);
  }
  // closedir may change errno, so the value from readdir is kept across it.
  const int err = errno;
  ::closedir(dir);
  errno = err;
  return err == 0 ? 0 : -1;
}

}  // namespace

FileOps systemFileOps() {
  // The order must follow the members of FileOps: close and fsync, for one, share a signature, so
  // swapping them would still compile.
  return FileOps{realOpen,   ::read,   ::write,     ::close, ::fstat,  ::ftruncate,
                 ::lseek,    ::pwrite, realFcntl,   ::flock, ::fchmod, ::fsync,
                 realRename, ::unlink, realInspect, realList};
}

ssize_t consoleWrite(int fd, const void* buf, size_t n) {
  return ::write(fd, buf, n);
}

bool isAbsentError(int err) {
  // ENOTDIR means a file stands where the path needs a directory, so nothing can exist below it.
  return err == ENOENT || err == ENOTDIR;
}

std::string errorDescription(int err) {
  return std::strerror(err);
}

}  // namespace rowprobe
