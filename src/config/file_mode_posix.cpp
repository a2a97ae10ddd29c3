// The POSIX mode bits of a secret's file. Group-readable is allowed: Kubernetes mounts a
// Secret for the pod's group.
#include "config/file_mode.h"

namespace rowprobe {

std::string looseAccess(const struct stat& st) {
  const bool othersRead = (st.st_mode & S_IROTH) != 0;
  const bool othersWrite = (st.st_mode & S_IWOTH) != 0;
  if (othersRead && othersWrite) return "other users may read and write it";
  if (othersRead) return "other users may read it";
  if (othersWrite) return "other users may write it";
  if (st.st_mode & S_IWGRP) return "its group may write it";
  return "";
}

}  // namespace rowprobe
