// A fixed configuration and measurement shared by the report tests.
#pragma once

#include <cstdint>

#include "common/run_measurement.h"
#include "config/config.h"

namespace rowprobe::test {

// 2025-03-14 06:26:53 UTC
inline constexpr int64_t fixtureStart = 1741933613;

// Returned by value, so a test can change fields of its own copy without affecting others.
inline Config fixtureConfig() {
  Config c;
  c.DBType = "mysql";
  c.Server = "127.0.0.1";
  c.Port = 3306;
  c.User = "rp";
  c.Password = "rp-secret";
  c.Database = "rowprobe_test";
  c.Query = "SELECT 1";
  c.IsolationLevel = "READ UNCOMMITTED";
  return c;
}

// The readings agree with each other: 1'546'875'001 - 46'875'001 monotonic and 54.623456789 -
// 53.123456789 on the wall clock both give the 1.5 s stored as the duration. Change them together.
// The hashes are fixed texts, not computed from the query.
inline RunMeasurement fixtureMeasurement() {
  RunMeasurement m;
  m.startTime.wallSeconds = fixtureStart;
  m.startTime.wallNanoseconds = 123'456'789;
  m.startTime.monotonic = 46'875'001;
  m.endTime.wallSeconds = fixtureStart + 1;
  m.endTime.wallNanoseconds = 623'456'789;
  m.endTime.monotonic = 1'546'875'001;
  m.executionTime = 1'500'000'000;
  m.executionTimeSec = 1.5;
  m.rowCount = 3;
  m.queryHashString = "4Vq8nEwXZ1k";
  m.resultHashString = "5Kd3NBUAdUn";
  return m;
}

}  // namespace rowprobe::test
