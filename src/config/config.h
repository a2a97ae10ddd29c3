// The configuration record: every setting of a run, read once from config.yaml.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// Writes the default file; on failure returns the whole fatal message
// ("Error marshaling default config: ..." or "Error writing default config to file: ...").
// Never replaces or follows anything already under the name, and removes its own file
// again if it could not write it completely.
std::optional<std::string> writeDefaultConfig(const std::string& fileName);

// Either a record or the failure text that reaches the fatal line unchanged.
struct ConfigResult {
  std::optional<Config> config;
  std::string error;
};

ConfigResult readConfig(const std::string& fileName);

// Decodes the bytes of a config file (the second half of readConfig).
ConfigResult decodeConfig(std::string_view bytes);

}  // namespace rowprobe
