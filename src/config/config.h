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
  // Where the password is kept instead of `password` (empty: not used). readConfig puts the
  // file's password into Password. (The initialiser lets designated initialisers leave it out.)
  std::string PasswordFile = {};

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

// The record, with the password read from PasswordFile when that is set, or the failure
// whose text reaches the fatal line unchanged.
Result<Config> readConfig(const std::string& fileName);

// Decodes the bytes of a config file (the middle of readConfig); reads no password file.
Result<Config> decodeConfig(std::string_view bytes);

// The password kept in a file: its first line without the line end (LF or CR LF), or all of
// it when it has none. Refuses a file that others may read or write (POSIX only), an empty
// one, and one that cannot be read. The failure texts never hold any of its bytes.
Result<std::string> readPasswordFile(const std::string& path);

}  // namespace rowprobe
