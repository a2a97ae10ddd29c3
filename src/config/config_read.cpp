// The existence test and the whole-file reads of config.yaml and of the password file.
#include <charconv>

#include "common/file_system.h"
#include "config/config.h"
#include "config/config_format.h"
#include "config/file_mode.h"

namespace rowprobe {

namespace cf = config_format;

namespace {

std::string octalMode(mode_t mode) {
  char digits[8] = "0";
  auto [end, ec] = std::to_chars(digits + 1, digits + sizeof digits, mode & 07777, 8);
  (void)ec;  // twelve bits always fit
  std::string text(digits, end);
  // Always four digits, as chmod takes them: 0644, 0600, 04755.
  if (text.size() < 4) text.insert(1, 4 - text.size(), '0');
  return text;
}

}  // namespace

bool configExists(const std::string& fileName) {
  // Any failure but absence (a denied search, say) counts as present, so it is reported by
  // the read and the file is never overwritten.
  const Result<PathInfo> info = inspectPath(fileName);
  return info.ok() || !info.status().isNotFound();
}

Result<Config> readConfig(const std::string& fileName) {
  Result<std::string> bytes = readWholeFile(fileName);
  if (!bytes.ok()) return Status::failure(bytes.status().text());
  Result<Config> config = decodeConfig(*bytes);
  if (!config.ok() || config->PasswordFile.empty()) return config;
  Result<std::string> password = readPasswordFile(config->PasswordFile);
  if (!password.ok()) return password.status();
  config->Password = std::move(password).value();
  return config;
}

Result<std::string> readPasswordFile(const std::string& path) {
  // Judged before a byte is read, on the file that was opened.
  bool refused = false;
  const auto privateEnough = [&path, &refused](const struct stat& st) {
    const std::string who = looseAccess(st);
    if (who.empty()) return okStatus();
    refused = true;
    return Status::failure(cf::looseModeText(path, octalMode(st.st_mode), who));
  };
  Result<std::string> bytes = readWholeFile(path, privateEnough);
  if (!bytes.ok()) {
    if (refused) return bytes;
    return Status::failure(std::string(cf::passwordFileLabel) + bytes.status().text());
  }
  std::string password = std::move(bytes).value();
  if (password.empty()) {
    return Status::failure(cf::emptyPasswordText(path, cf::emptyFileReason));
  }
  if (size_t end = password.find('\n'); end != std::string::npos) {
    if (end > 0 && password[end - 1] == '\r') --end;
    password.resize(end);
  }
  if (password.empty()) {
    return Status::failure(cf::emptyPasswordText(path, cf::emptyFirstLineReason));
  }
  return password;
}

}  // namespace rowprobe
