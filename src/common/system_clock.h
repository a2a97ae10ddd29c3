// The platform's clocks behind readClock; one implementation per platform (clock_*.cpp).
#pragma once

#include "common/clock.h"

namespace rowprobe {

// The wall-clock instant and the monotonic reading (>= 1, from just before start-up).
TimeValue readSystemClocks();

}  // namespace rowprobe
