// Turning a Config into YAML text with libyaml's emitter.
#pragma once

#include <string>

#include "config/config.h"

namespace rowprobe {

struct EmitResult {
  std::string text;
  std::string error;  // the emitter's problem text; empty on success
};

// One block mapping in field order; texts plain where they read back as the same text,
// multi-line texts as literal blocks, anything else quoted.
EmitResult emitConfig(const Config& config);

}  // namespace rowprobe
