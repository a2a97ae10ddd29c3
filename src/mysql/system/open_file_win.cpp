// Opening a file for reading on Windows: paths are UTF-8, which the narrow fopen would read
// in the system's code page.
#include <windows.h>

#include <cerrno>

#include "mysql/system/open_file.h"

namespace mysql::detail {

std::FILE* openForReading(const std::string& utf8Path) {
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8Path.c_str(), -1, nullptr, 0);
  std::wstring wide(n > 0 ? static_cast<size_t>(n) : 0, L'\0');
  if (n <= 0 || MultiByteToWideChar(CP_UTF8, 0, utf8Path.c_str(), -1, wide.data(), n) != n) {
    errno = ENOENT;
    return nullptr;
  }
  return _wfopen(wide.c_str(), L"rb");
}

}  // namespace mysql::detail
