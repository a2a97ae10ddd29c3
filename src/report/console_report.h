// The eight report lines on standard output, after the measurement is complete.
#pragma once

#include "common/run_measurement.h"
#include "config/config.h"

namespace rowprobe {

// One write per line; write failures are ignored.
void printReport(const Config& config, const RunMeasurement& measurement);

}  // namespace rowprobe
