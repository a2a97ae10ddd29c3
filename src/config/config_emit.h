// Turning a Config into YAML text with libyaml's emitter.
#pragma once

#include <string>

#include "common/status.h"
#include "config/config.h"

namespace rowprobe {

// One block mapping in field order; texts plain where they read back as the same text,
// multi-line texts as literal blocks, anything else quoted.
// A failure carries the emitter's own problem text.
Result<std::string> emitConfig(const Config& config);

}  // namespace rowprobe
