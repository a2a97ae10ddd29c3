// The Win32 calls behind the file seam. Descriptors are the C runtime's, wrapping handles
// opened here in binary mode; every failure carries the system's own error code, so its
// description is the system's and absence is told apart exactly.
#include "common/file_ops_win.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

#include "common/file_ops.h"
#include "common/wide_text_win.h"

namespace rowprobe {
namespace {

// Descriptors opened for appending: their writes go to the end of the file, as O_APPEND's do.
std::mutex appendMutex;
std::set<int> appendDescriptors;

bool isAppend(int fd) {
  std::lock_guard<std::mutex> lock(appendMutex);
  return appendDescriptors.count(fd) != 0;
}

int failWithSystemError() {
  errno = errnoFromSystemError(GetLastError());
  return -1;
}

HANDLE handleOf(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

DWORD creationOf(int flags) {
  if ((flags & O_CREAT) && (flags & O_EXCL)) return CREATE_NEW;
  if ((flags & O_CREAT) && (flags & O_TRUNC)) return CREATE_ALWAYS;
  if (flags & O_CREAT) return OPEN_ALWAYS;
  if (flags & O_TRUNC) return TRUNCATE_EXISTING;
  return OPEN_EXISTING;
}

int winOpen(const char* path, int flags, mode_t) {
  const int accessMode = flags & (O_RDONLY | O_WRONLY | O_RDWR);
  DWORD access = GENERIC_READ;
  if (accessMode == O_WRONLY) access = GENERIC_WRITE;
  if (accessMode == O_RDWR) access = GENERIC_READ | GENERIC_WRITE;
  // Others may read, write and rename while the file is open, as on POSIX; a new file is
  // an ordinary writable one.
  HANDLE h = CreateFileW(wideFromUtf8(path).c_str(), access,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         creationOf(flags), FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return failWithSystemError();
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY | _O_NOINHERIT);
  if (fd < 0) {
    CloseHandle(h);
    errno = EMFILE;
    return -1;
  }
  if (flags & O_APPEND) {
    std::lock_guard<std::mutex> lock(appendMutex);
    appendDescriptors.insert(fd);
  }
  return fd;
}

ssize_t winRead(int fd, void* buf, size_t n) {
  DWORD got = 0;
  const DWORD want = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
  if (!ReadFile(handleOf(fd), buf, want, &got, nullptr)) {
    if (GetLastError() == ERROR_BROKEN_PIPE) return 0;
    return failWithSystemError();
  }
  return static_cast<ssize_t>(got);
}

ssize_t winWrite(int fd, const void* buf, size_t n) {
  DWORD put = 0;
  const DWORD want = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
  // Offset 0xFFFFFFFF:0xFFFFFFFF writes at the current end of the file.
  OVERLAPPED atEnd{};
  atEnd.Offset = 0xFFFFFFFF;
  atEnd.OffsetHigh = 0xFFFFFFFF;
  if (!WriteFile(handleOf(fd), buf, want, &put, isAppend(fd) ? &atEnd : nullptr)) {
    return failWithSystemError();
  }
  return static_cast<ssize_t>(put);
}

int winClose(int fd) {
  {
    std::lock_guard<std::mutex> lock(appendMutex);
    appendDescriptors.erase(fd);
  }
  SetLastError(ERROR_SUCCESS);
  if (_close(fd) == 0) return 0;
  const DWORD code = GetLastError();
  errno = code != ERROR_SUCCESS ? errnoFromSystemError(code) : EBADF;
  return -1;
}

void fillStat(struct stat* st, DWORD attributes, DWORD sizeHigh, DWORD sizeLow) {
  std::memset(st, 0, sizeof *st);
  st->st_mode = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? S_IFDIR : S_IFREG;
  st->st_size = static_cast<off_t>((static_cast<uint64_t>(sizeHigh) << 32) | sizeLow);
}

int winFstat(int fd, struct stat* st) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handleOf(fd), &info)) return failWithSystemError();
  fillStat(st, info.dwFileAttributes, info.nFileSizeHigh, info.nFileSizeLow);
  return 0;
}

int winFtruncate(int fd, off_t length) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = length;
  if (!SetFileInformationByHandle(handleOf(fd), FileEndOfFileInfo, &end, sizeof end)) {
    return failWithSystemError();
  }
  return 0;
}

off_t winLseek(int fd, off_t offset, int whence) {
  LARGE_INTEGER distance{};
  distance.QuadPart = offset;
  LARGE_INTEGER position{};
  const DWORD method = whence == SEEK_SET   ? FILE_BEGIN
                       : whence == SEEK_END ? FILE_END
                                            : FILE_CURRENT;
  if (!SetFilePointerEx(handleOf(fd), distance, &position, method)) return failWithSystemError();
  return static_cast<off_t>(position.QuadPart);
}

// A write at the offset given, whatever the descriptor's mode.
ssize_t winPwrite(int fd, const void* buf, size_t n, off_t offset) {
  DWORD put = 0;
  const DWORD want = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xFFFFFFFF);
  at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  if (!WriteFile(handleOf(fd), buf, want, &put, &at)) return failWithSystemError();
  return static_cast<ssize_t>(put);
}

// F_GETFL and F_SETFL, for the one flag that is the descriptor's own: O_APPEND.
int winFcntl(int fd, int cmd, int arg) {
  if (handleOf(fd) == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  std::lock_guard<std::mutex> lock(appendMutex);
  if (cmd == F_GETFL) return O_WRONLY | (appendDescriptors.count(fd) ? O_APPEND : 0);
  if (cmd == F_SETFL) {
    if (arg & O_APPEND) {
      appendDescriptors.insert(fd);
    } else {
      appendDescriptors.erase(fd);
    }
    return 0;
  }
  errno = EINVAL;
  return -1;
}

// Windows locks are mandatory: a lock on the file's bytes would make other runs' writes
// fail. The lock is taken on one byte far beyond any end the file will reach, which only
// other lockers notice, as flock's advisory lock is noticed only by other flock callers.
constexpr uint64_t lockByte = 0x7FFF'FFFF'FFFF'FFF0;

int winFlock(int fd, int operation) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(lockByte & 0xFFFFFFFF);
  at.OffsetHigh = static_cast<DWORD>(lockByte >> 32);
  HANDLE h = handleOf(fd);
  if (operation & LOCK_UN) {
    if (!UnlockFileEx(h, 0, 1, 0, &at)) return failWithSystemError();
    return 0;
  }
  DWORD flags = (operation & LOCK_EX) ? LOCKFILE_EXCLUSIVE_LOCK : 0;
  if (operation & LOCK_NB) flags |= LOCKFILE_FAIL_IMMEDIATELY;
  if (LockFileEx(h, flags, 0, 1, 0, &at)) return 0;
  // Held by another: the same answer flock gives, so callers wait and try again.
  if (GetLastError() == ERROR_LOCK_VIOLATION || GetLastError() == ERROR_IO_PENDING) {
    errno = EWOULDBLOCK;
    return -1;
  }
  return failWithSystemError();
}

// Windows files carry no mode bits: a new file takes the access rules its directory passes
// on, as every other file made there does.
int winFchmod(int, mode_t) {
  return 0;
}

int winFsync(int fd) {
  return FlushFileBuffers(handleOf(fd)) ? 0 : failWithSystemError();
}

// MoveFileEx moves a link itself, never what it points at, as rename(2) does.
int winRename(const char* from, const char* to) {
  const BOOL moved = MoveFileExW(wideFromUtf8(from).c_str(), wideFromUtf8(to).c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  return moved ? 0 : failWithSystemError();
}

int winUnlink(const char* path) {
  return DeleteFileW(wideFromUtf8(path).c_str()) ? 0 : failWithSystemError();
}

// The volume's serial number and the file's index name the file whatever path reaches it.
int winInspect(const char* path, PathInfo* info) {
  HANDLE h = CreateFileW(wideFromUtf8(path).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return failWithSystemError();
  BY_HANDLE_FILE_INFORMATION file{};
  if (!GetFileInformationByHandle(h, &file)) {
    const DWORD code = GetLastError();
    CloseHandle(h);
    errno = errnoFromSystemError(code);
    return -1;
  }
  const DWORD type = GetFileType(h);
  CloseHandle(h);
  const bool directory = (file.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info->kind = directory                ? PathKind::Directory
               : type == FILE_TYPE_DISK ? PathKind::Regular
                                        : PathKind::Other;
  info->size = (uint64_t{file.nFileSizeHigh} << 32) | file.nFileSizeLow;
  info->identity = {file.dwVolumeSerialNumber,
                    (uint64_t{file.nFileIndexHigh} << 32) | file.nFileIndexLow};
  return 0;
}

int winList(const char* path, std::vector<std::string>* names) {
  std::wstring pattern = wideFromUtf8(path);
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found{};
  HANDLE search =
      FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    // A drive's root has no "." entry: nothing found there is an empty directory.
    return GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : failWithSystemError();
  }
  do {
    const std::string name = utf8FromWide(found.cFileName);
    if (name != "." && name != "..") names->push_back(name);
  } while (FindNextFileW(search, &found));
  const DWORD code = GetLastError();
  FindClose(search);
  if (code == ERROR_NO_MORE_FILES) return 0;
  errno = errnoFromSystemError(code);
  return -1;
}

}  // namespace

FileOps systemFileOps() {
  return FileOps{winOpen,   winRead,   winWrite,   winClose, winFstat,  winFtruncate,
                 winLseek,  winPwrite, winFcntl,   winFlock, winFchmod, winFsync,
                 winRename, winUnlink, winInspect, winList};
}

// A real console shows text, not bytes: it gets the UTF-8 as UTF-16, so that µ and the
// query's own letters appear as written. Redirected output gets the bytes unchanged.
ssize_t consoleWrite(int fd, const void* buf, size_t n) {
  HANDLE h = handleOf(fd);
  DWORD mode = 0;
  if (h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode)) return winWrite(fd, buf, n);
  const std::wstring text = wideFromUtf8(std::string_view(static_cast<const char*>(buf), n));
  DWORD written = 0;
  if (!text.empty() &&
      !WriteConsoleW(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) {
    return failWithSystemError();
  }
  return static_cast<ssize_t>(n);
}

bool isAbsentSystemError(uint32_t code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_BAD_NETPATH;
}

bool isAbsentError(int err) {
  return isAbsentSystemError(systemErrorOf(err)) || err == ENOENT;
}

std::string systemErrorDescription(uint32_t code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string description;
  if (n > 0 && text != nullptr) description = utf8FromWide(std::wstring_view(text, n));
  if (text != nullptr) LocalFree(text);
  // The system's texts end in CR LF, and some hold line breaks; the failure line is one line.
  std::string oneLine;
  for (char c : description) {
    if (c != '\r') oneLine += c == '\n' ? ' ' : c;
  }
  description = oneLine;
  while (!description.empty() && description.back() == ' ') description.pop_back();
  if (description.empty()) description = "system error " + std::to_string(code);
  return description;
}

std::string errorDescription(int err) {
  const uint32_t code = systemErrorOf(err);
  return code != 0 ? systemErrorDescription(code) : std::strerror(err);
}

}  // namespace rowprobe
