// The file-system calls the run makes, behind one table of function pointers so that
// tests can make any single call fail. Not thread-safe to modify; set up before use.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace rowprobe {

struct FileOps {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buf, size_t n);
  ssize_t (*write)(int fd, const void* buf, size_t n);
  int (*close)(int fd);
  int (*fstat)(int fd, struct stat* st);
  int (*stat)(const char* path, struct stat* st);
  int (*ftruncate)(int fd, off_t length);
};

// The process-wide table; starts out as the real POSIX calls.
FileOps& fileOps();

// Restores the real calls (for test teardown).
void resetFileOps();

// "op name: description", the form every file failure text takes.
std::string fileErrorText(const char* op, const std::string& name, int err);

}  // namespace rowprobe
