// The configuration stage: which of the two paths a run takes, and the notice of the first.
#include "config/config_stage.h"

namespace rowprobe {

std::string defaultCreatedNotice(const std::string& fileName) {
  return "Config file " + fileName + " created with default settings.\n";
}

Result<ConfigStage> configurationStage(const std::string& fileName) {
  ConfigStage stage;
  if (!configExists(fileName)) {
    Status written = writeDefaultConfig(fileName);
    if (!written.ok()) return written;
    stage.createdDefault = true;
    return stage;
  }
  Result<Config> read = readConfig(fileName);
  if (!read.ok()) return read.status();
  stage.config = std::move(read).value();
  return stage;
}

}  // namespace rowprobe
