// Whether a secret's file is open to more people than its owner and its group's readers.
#pragma once

#include <sys/stat.h>

#include <string>

namespace rowprobe {

// Who else may reach the file, as "other users may read it" or "its group may write it";
// empty when nobody. Windows has no such mode bits: there it is always empty.
std::string looseAccess(const struct stat& st);

}  // namespace rowprobe
