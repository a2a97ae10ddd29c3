// The existence test and the whole-file read of config.yaml.
#include "common/file_system.h"
#include "config/config.h"

namespace rowprobe {

bool configExists(const std::string& fileName) {
  // Any failure but absence (a denied search, say) counts as present, so it is reported by
  // the read and the file is never overwritten.
  const Result<PathInfo> info = inspectPath(fileName);
  return info.ok() || !info.status().isNotFound();
}

Result<Config> readConfig(const std::string& fileName) {
  Result<std::string> bytes = readWholeFile(fileName);
  if (!bytes.ok()) return Status::failure(bytes.status().text());
  return decodeConfig(*bytes);
}

}  // namespace rowprobe
