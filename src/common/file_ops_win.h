// How Windows system error codes travel through the errno-shaped file seam: offset so that
// no code can be taken for a C library errno value (EINTR above all).
#pragma once

#include <cstdint>
#include <string>

namespace rowprobe {

inline constexpr int systemErrorBase = 0x20000000;

inline int errnoFromSystemError(uint32_t code) {
  return systemErrorBase + static_cast<int>(code & 0x0FFFFFFF);
}

// The system error code an error number carries, or 0 for a plain errno value.
inline uint32_t systemErrorOf(int err) {
  return err >= systemErrorBase ? static_cast<uint32_t>(err - systemErrorBase) : 0;
}

// Windows codes for "the file, or a directory on its path, does not exist".
bool isAbsentSystemError(uint32_t code);

// The system's description of the code, on one line, without the trailing line end.
std::string systemErrorDescription(uint32_t code);

}  // namespace rowprobe
