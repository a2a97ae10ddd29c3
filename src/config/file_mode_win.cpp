// Windows: file access is decided by ACLs, not mode bits, so no mode is checked.
#include "config/file_mode.h"

namespace rowprobe {

std::string looseAccess(const struct stat&) {
  return "";
}

}  // namespace rowprobe
