// The existence test and the whole-file reads of config.yaml and of the password file.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "common/file_ops.h"
#include "config/config.h"
#include "config/config_format.h"
#include "config/file_mode.h"

namespace rowprobe {

namespace cf = config_format;

bool configExists(const std::string& fileName) {
  struct stat st {};
  if (fileOps().stat(fileName.c_str(), &st) == 0) return true;
  // Any other failure (a denied search, say) counts as present, so it is reported by the
  // read and the file is never overwritten.
  return !isAbsentError(errno);
}

namespace {

Status fileFailure(std::string_view label, const char* op, const std::string& fileName, int err) {
  return Status::failure(Fault::Config, std::string(label) + fileErrorText(op, fileName, err));
}

// Reads an open file to its end and closes it; every byte is in memory by then, so a failed
// close of a read-only descriptor loses nothing.
Result<std::string> readToEnd(int fd, std::string_view label, const std::string& fileName) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t n = fileOps().read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      fileOps().close(fd);
      return fileFailure(label, "read", fileName, err);
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  fileOps().close(fd);
  return bytes;
}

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

Result<Config> readConfig(const std::string& fileName) {
  int fd = fileOps().open(fileName.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return fileFailure("", "open", fileName, errno);
  Result<std::string> bytes = readToEnd(fd, "", fileName);
  if (!bytes.ok()) return bytes.status();
  Result<Config> config = decodeConfig(*bytes);
  if (!config.ok() || config->PasswordFile.empty()) return config;
  Result<std::string> password = readPasswordFile(config->PasswordFile);
  if (!password.ok()) return password.status();
  config->Password = std::move(password).value();
  return config;
}

Result<std::string> readPasswordFile(const std::string& path) {
  int fd = fileOps().open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return fileFailure(cf::passwordFileLabel, "open", path, errno);
  // The mode of what was opened, so a link is judged by the file it leads to (as Kubernetes
  // mounts a Secret's keys).
  struct stat st {};
  if (fileOps().fstat(fd, &st) != 0) {
    int err = errno;
    fileOps().close(fd);
    return fileFailure(cf::passwordFileLabel, "stat", path, err);
  }
  if (std::string who = looseAccess(st); !who.empty()) {
    fileOps().close(fd);
    return Status::failure(Fault::Config, cf::looseModeText(path, octalMode(st.st_mode), who));
  }
  Result<std::string> bytes = readToEnd(fd, cf::passwordFileLabel, path);
  if (!bytes.ok()) return bytes;
  std::string password = std::move(bytes).value();
  if (password.empty()) {
    return Status::failure(Fault::Config, cf::emptyPasswordText(path, cf::emptyFileReason));
  }
  if (size_t end = password.find('\n'); end != std::string::npos) {
    if (end > 0 && password[end - 1] == '\r') --end;
    password.resize(end);
  }
  if (password.empty()) {
    return Status::failure(Fault::Config, cf::emptyPasswordText(path, cf::emptyFirstLineReason));
  }
  return password;
}

}  // namespace rowprobe
