// The data source name reader. Any text gives a configuration or a failure; and a name
// formed from four configured values (split at NUL bytes) reads back as those values
// whenever they avoid the separators the reading rules give a meaning to.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "measure/query_run.h"
#include "mysql/dsn.h"

namespace {

bool hasAny(std::string_view text, std::string_view chars) {
  return text.find_first_of(chars) != std::string_view::npos;
}

void checkRoundTrip(std::string_view input) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t nul; (nul = input.find('\0', start)) != std::string_view::npos; start = nul + 1)
    parts.emplace_back(input.substr(start, nul - start));
  parts.emplace_back(input.substr(start));
  if (parts.size() != 4) return;

  rowprobe::Config config;
  config.User = parts[0];
  config.Password = parts[1];
  config.Server = parts[2];
  config.Port = 3306;
  config.Database = parts[3];
  if (hasAny(config.User, ":") || hasAny(config.Server, "@/()[]:") ||
      hasAny(config.Database, "/@?%)"))
    return;

  mysql::Result<mysql::DsnConfig> read = mysql::parseDsn(rowprobe::formatDsn(config));
  if (!read.ok()) std::abort();
  const mysql::DsnConfig& parsed = *read;
  if (parsed.user != config.User || parsed.password != config.Password || parsed.net != "tcp" ||
      parsed.address != config.Server + ":3306" || parsed.database != config.Database)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  mysql::Result<mysql::DsnConfig> config = mysql::parseDsn(input);
  if (config.ok() && config->net == "tcp" && config->address.empty()) std::abort();
  if (!config.ok() && config.status().kind() != mysql::Kind::InvalidDsn &&
      config.status().kind() != mysql::Kind::UnknownNetwork)
    std::abort();
  checkRoundTrip(input);
  return 0;
}
