// The figures of one run, filled by the query run and the fingerprints, read by the reports;
// below both programs, so that rowprobe-history can share it without the client library.
#pragma once

#include <cstdint>
#include <string>

#include "common/clock.h"

namespace rowprobe {

struct RunMeasurement {
  TimeValue startTime;
  TimeValue endTime;
  int64_t executionTime = 0;  // ns
  double executionTimeSec = 0;
  int64_t rowCount = 0;
  std::string queryHashString;
  std::string resultHashString;
};

}  // namespace rowprobe
