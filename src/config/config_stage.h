// The configuration stage of a run: the existence test, then the default file or the read.
#pragma once

#include <string>

#include "common/status.h"
#include "config/config.h"

namespace rowprobe {

struct ConfigStage {
  bool createdDefault = false;  // the file was missing and has been written; the run ends
  Config config;                // the record read, when the file existed
};

// "Config file config.yaml created with default settings.\n"
std::string defaultCreatedNotice(const std::string& fileName);

// Writes the default file when none exists, otherwise reads the record. A failure carries
// the text that reaches the fatal line unchanged.
Result<ConfigStage> configurationStage(const std::string& fileName);

}  // namespace rowprobe
