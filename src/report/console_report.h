// The eight report lines on standard output, after the measurement is complete.
#pragma once

#include "config/config.h"
#include "common/run_measurement.h"

namespace rowprobe {

// One write per line; write failures are ignored.
void printReport(const Config& config, const RunMeasurement& measurement);

}  // namespace rowprobe
