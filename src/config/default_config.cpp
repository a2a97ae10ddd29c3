// The default record and the first-run file written from it.
#include <cerrno>

#include "common/file_system.h"
#include "config/config.h"
#include "config/config_emit.h"
#include "config/config_format.h"

namespace rowprobe {
namespace cf = config_format;

Config defaultConfig() {
  Config config;
  config.DBType = cf::defaultDBType;
  config.Server = cf::defaultServer;
  config.Port = cf::defaultPort;
  config.User = cf::defaultUser;
  config.Password = cf::defaultPassword;
  config.Database = cf::defaultDatabase;
  config.Query = cf::defaultQuery;
  config.IsolationLevel = cf::defaultIsolationLevel;
  return config;
}

Status writeDefaultConfig(const std::string& fileName) {
  Result<std::string> emitted = emitConfig(defaultConfig());
  if (!emitted.ok()) {
    return Status::failure(std::string(cf::marshalErrorPrefix) + emitted.status().text());
  }

  // Exclusive create: a file that appeared since the existence test is never truncated,
  // and a symbolic link left under the name is not followed. A half-written default is
  // removed, so the next run never reads it; a regular file that takes nothing is out of room.
  Status written = createExclusive(fileName, *emitted, cf::defaultFileMode, ENOSPC);
  if (!written.ok()) {
    return Status::failure(std::string(cf::writeErrorPrefix) + written.text());
  }
  return okStatus();
}

}  // namespace rowprobe
