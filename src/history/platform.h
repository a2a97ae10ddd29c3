// The system calls rowprobe-history makes beyond the shared file seam, one file per
// platform (platform_posix.cpp, platform_win.cpp). Failures are Status values whose text
// ends in the system's description (on Windows that of its own codes, common/file_ops_win.h).
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <vector>

#include "common/status.h"

namespace rowprobe::history {

// The characters that end a path's directory part; the first is the one paths are joined with.
extern const char* const pathSeparators;

// The program's arguments as UTF-8, whatever code page the system hands them over in.
std::vector<std::string> programArguments(int argc, char** argv);

// The standard streams pass bytes as written: a line feed never becomes CR LF.
void prepareStandardStreams();

// Whether the descriptor is a terminal that shows colour escapes (turned on where the
// console needs that asked for).
bool isColourTerminal(int fd);

// The same for every path that reaches the file.
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t file = 0;
  auto operator<=>(const FileIdentity&) const = default;
};

struct PathInfo {
  bool directory = false;
  bool regular = false;  // neither: a FIFO, a device, a socket
  FileIdentity identity;
};
// What the path names, links followed: "PATH: description" when it cannot be found.
[[nodiscard]] Result<PathInfo> inspectPath(const std::string& path);

// The names in a directory without "." and ".."; a listing that fails part-way keeps what it
// read, one that read nothing fails with "PATH: description".
[[nodiscard]] Result<std::vector<std::string>> listDirectory(const std::string& path);

// Each returns 0, or -1 with errno set.
int makeReadableByAll(int fd);  // others may read the file, whatever the umask made it
int syncToDisk(int fd);
int replaceFile(const std::string& from, const std::string& to);  // over an existing `to` too
int removeFile(const std::string& path);

}  // namespace rowprobe::history
