// The Win32 calls of rowprobe-history. Paths are UTF-8 in the program and UTF-16 at the
// system, as in the file seam; failures carry the system's codes for its own descriptions.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on
#include <fcntl.h>
#include <io.h>

#include <cerrno>

#include "common/file_ops_win.h"
#include "common/wide_text_win.h"
#include "history/platform.h"

namespace rowprobe::history {
namespace {

int failWithSystemError() {
  errno = errnoFromSystemError(GetLastError());
  return -1;
}

HANDLE handleOf(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

}  // namespace

const char* const pathSeparators = "\\/:";

// argv holds the arguments in the ANSI code page, which cannot spell every file name.
std::vector<std::string> programArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv + 1, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(utf8FromWide(wide[i]));
  LocalFree(wide);
  return arguments;
}

void prepareStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) _setmode(fd, _O_BINARY);
}

// A console shows the escapes once asked to; a redirected stream is not a terminal.
bool isColourTerminal(int fd) {
  HANDLE h = handleOf(fd);
  DWORD mode = 0;
  if (h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode)) return false;
  if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
  return SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

// The volume's serial number and the file's index name the file whatever path reaches it.
PathInfo inspectPath(const std::string& path) {
  PathInfo info;
  HANDLE h = CreateFileW(wideFromUtf8(path).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  BY_HANDLE_FILE_INFORMATION file{};
  if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &file)) {
    info.error = errnoFromSystemError(GetLastError());
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    return info;
  }
  const DWORD type = GetFileType(h);
  CloseHandle(h);
  info.directory = (file.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.regular = !info.directory && type == FILE_TYPE_DISK;
  info.identity = {file.dwVolumeSerialNumber,
                   (uint64_t{file.nFileIndexHigh} << 32) | file.nFileIndexLow};
  return info;
}

DirectoryListing listDirectory(const std::string& path) {
  DirectoryListing listing;
  std::wstring pattern = wideFromUtf8(path);
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found{};
  HANDLE search =
      FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    // A drive's root has no "." entry: nothing found there is an empty directory.
    if (GetLastError() != ERROR_FILE_NOT_FOUND)
      listing.error = errnoFromSystemError(GetLastError());
    return listing;
  }
  do {
    const std::string name = utf8FromWide(found.cFileName);
    if (name != "." && name != "..") listing.names.push_back(name);
  } while (FindNextFileW(search, &found));
  if (GetLastError() != ERROR_NO_MORE_FILES) listing.error = errnoFromSystemError(GetLastError());
  FindClose(search);
  return listing;
}

// Windows files carry no mode bits: a new file takes the access rules its directory passes
// on, as every other file made there does.
int makeReadableByAll(int) {
  return 0;
}

int syncToDisk(int fd) {
  return FlushFileBuffers(handleOf(fd)) ? 0 : failWithSystemError();
}

// std::rename fails on Windows when the target exists; the replace must be one step.
int replaceFile(const std::string& from, const std::string& to) {
  const BOOL moved = MoveFileExW(wideFromUtf8(from).c_str(), wideFromUtf8(to).c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  return moved ? 0 : failWithSystemError();
}

int removeFile(const std::string& path) {
  return DeleteFileW(wideFromUtf8(path).c_str()) ? 0 : failWithSystemError();
}

}  // namespace rowprobe::history
