// Reading back the duration and RFC 3339 texts that the statistics file holds. Each parser
// accepts exactly the texts its formatter writes, so a value read is the value written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/civil_date.h"
#include "common/status.h"

namespace rowprobe {

// The inverse of formatDuration: "0s", "850ns", "1.5µs", "4.68307ms", "1m0s",
// "-1h2m3.000000001s". Any other text fails with a reason.
Result<int64_t> parseDuration(std::string_view text);

// The same check without the reason, for reading many records: no text is formed.
std::optional<int64_t> durationFromText(std::string_view text);

// A time as formatRfc3339 writes it: "2025-03-14T09:26:53+03:00", "2025-03-14T06:26:53Z".
struct Rfc3339Time {
  int64_t unixSeconds = 0;    // the instant
  int32_t offsetSeconds = 0;  // the writer's local offset, east positive
  int32_t localDay = 0;       // the written calendar date, as days since 1970-01-01
};

// Accepts any offset of hours 00-23 and minutes 00-59 ("+00:00" too); no fraction, upper-case
// "T" and "Z" only. Fails with a reason.
Result<Rfc3339Time> parseRfc3339(std::string_view text);

// The same check without the reason.
std::optional<Rfc3339Time> rfc3339FromText(std::string_view text);

// "YYYY-MM-DD" of a valid date, as days since 1970-01-01, or a reason.
Result<int32_t> parseIsoDate(std::string_view text);

// "YYYY-MM-DD" of days since 1970-01-01.
std::string formatIsoDate(int32_t days);

}  // namespace rowprobe
