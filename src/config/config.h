// The configuration record: every setting of a run, read once from config.yaml.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/status.h"

namespace rowprobe {

struct Config {
  std::string DBType;
  std::string Server;
  int64_t Port = 0;
  std::string User;
  std::string Password;
  std::string Database;
  std::string Query;
  std::string IsolationLevel;

  bool operator==(const Config&) const = default;
};

inline constexpr const char* configFileName = "config.yaml";

// The record the default file is written from.
Config defaultConfig();

// True unless the file system says the file, or a directory on its path, does not exist.
bool configExists(const std::string& fileName);

// Writes the default file; a failure carries the whole fatal message
// ("Error marshaling default config: ..." or "Error writing default config to file: ...").
// Never replaces or follows anything already under the name, and removes its own file
// again if it could not write it completely.
Status writeDefaultConfig(const std::string& fileName);

// The record, or the failure whose text reaches the fatal line unchanged.
Result<Config> readConfig(const std::string& fileName);

// Decodes the bytes of a config file (the second half of readConfig).
Result<Config> decodeConfig(std::string_view bytes);

}  // namespace rowprobe
