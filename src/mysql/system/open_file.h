// Opening a file named in UTF-8 for reading: the one part of reading the TLS files that
// differs between systems.
#pragma once

#include <cstdio>
#include <string>

namespace mysql::detail {

// The file opened for reading in binary mode, or nullptr with errno set.
std::FILE* openForReading(const std::string& utf8Path);

}  // namespace mysql::detail
