// The POSIX calls of rowprobe-history.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/file_ops.h"
#include "history/platform.h"

namespace rowprobe::history {

const char* const pathSeparators = "/";

std::vector<std::string> programArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

void prepareStandardStreams() {}

bool isColourTerminal(int fd) {
  return isatty(fd) == 1;
}

Result<PathInfo> inspectPath(const std::string& path) {
  PathInfo info;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return Status::failure(Fault::File, path + ": " + errorDescription(errno));
  info.directory = S_ISDIR(st.st_mode);
  info.regular = S_ISREG(st.st_mode);
  info.identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return info;
}

Result<std::vector<std::string>> listDirectory(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return Status::failure(Fault::File, path + ": " + errorDescription(errno));
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

int makeReadableByAll(int fd) {
  return ::fchmod(fd, 0644);
}

int syncToDisk(int fd) {
  return ::fsync(fd);
}

int replaceFile(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str());
}

int removeFile(const std::string& path) {
  return ::unlink(path.c_str());
}

}  // namespace rowprobe::history
