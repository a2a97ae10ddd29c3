// The platform's reading of the local zone behind localFields; one implementation per
// platform (local_zone_*.cpp).
#pragma once

#include <cstdint>

#include "common/local_zone.h"

namespace rowprobe {

// The fields of the instant in the system's zone; UTC when the zone cannot be read.
LocalFields systemZoneFields(int64_t wallSeconds);

}  // namespace rowprobe
