// The data source name reader. Any text gives a configuration or a failure; a name formed
// from four configured values (split at NUL bytes) reads back as those values whenever they
// avoid the separators the reading rules give a meaning to; and the client options reader
// and its durations keep their limits on any text.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "measure/query_run.h"
#include "mysql/dsn/client_options.h"
#include "mysql/dsn/dsn.h"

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

  mysql::Result<mysql::detail::DsnConfig> read =
      mysql::detail::parseDsn(rowprobe::formatDsn(config));
  if (!read.ok()) std::abort();
  const mysql::detail::DsnConfig& parsed = *read;
  if (parsed.user != config.User || parsed.password != config.Password || parsed.net != "tcp" ||
      parsed.address != config.Server + ":3306" || parsed.database != config.Database)
    std::abort();
}

// What an accepted set of client options must hold, and the duration reader on the raw
// text: a value it accepts lies within the limit and reads back the same from its own text.
void checkOptions(std::string_view input) {
  mysql::Result<mysql::detail::ClientOptions> read = mysql::detail::parseClientOptions(input);
  if (!read.ok()) {
    if (read.status().kind() != mysql::Kind::InvalidDsn || read.status().text().empty())
      std::abort();
  } else {
    const mysql::detail::ClientOptions& o = *read;
    const bool tlsFiles = !o.tls.caFile.empty() || !o.tls.certFile.empty();
    if (tlsFiles && !o.usesTls()) std::abort();
    if (o.tls.certFile.empty() != o.tls.keyFile.empty()) std::abort();
    if (!o.tls.allowTls12 && !o.tls.allowTls13) std::abort();
    for (auto t : {o.connectTimeout, o.readTimeout, o.writeTimeout}) {
      if (t.count() < 0 || t > mysql::detail::kMaxTimeout) std::abort();
    }
  }
  if (std::optional<std::chrono::milliseconds> d = mysql::detail::parseDuration(input)) {
    if (d->count() < 0 || *d > mysql::detail::kMaxTimeout) std::abort();
    std::optional<std::chrono::milliseconds> again =
        mysql::detail::parseDuration(std::to_string(d->count()) + "ms");
    if (!again || *again != *d) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  mysql::Result<mysql::detail::DsnConfig> config = mysql::detail::parseDsn(input);
  if (config.ok() && config->net == "tcp" && config->address.empty()) std::abort();
  if (!config.ok() && config.status().kind() != mysql::Kind::InvalidDsn &&
      config.status().kind() != mysql::Kind::UnknownNetwork)
    std::abort();
  checkRoundTrip(input);
  // The options alone, as they follow a "?", and the whole text as one option text.
  size_t question = input.find('?');
  if (question != std::string_view::npos) checkOptions(input.substr(question + 1));
  checkOptions(input);
  return 0;
}
