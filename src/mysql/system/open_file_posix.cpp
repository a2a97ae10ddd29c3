// Opening a file for reading on POSIX systems, where a path's bytes are its name.
#include "mysql/system/open_file.h"

namespace mysql::detail {

std::FILE* openForReading(const std::string& utf8Path) {
  return std::fopen(utf8Path.c_str(), "rb");
}

}  // namespace mysql::detail
