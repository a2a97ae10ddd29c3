// The exact texts of the console report (the statistics file's are in
// common/statistics_format.h).
#pragma once

#include <array>
#include <string_view>

namespace rowprobe::report_format {

// Console report: each label is followed by its value and one line feed.
inline constexpr std::string_view startTimeLabel = "Start Time: ";
inline constexpr std::string_view endTimeLabel = "End Time: ";
inline constexpr std::string_view executionTimeLabel = "Execution Time: ";
inline constexpr std::string_view executionSecondsLabel = "Execution Time (seconds): ";
inline constexpr std::string_view queryHashLabel = "Query Hash (Base58, CRC32): ";
inline constexpr std::string_view resultHashLabel = "Result Set Hash (Base58, CRC32): ";
inline constexpr std::string_view rowCountLabel = "Number of Rows Returned: ";
inline constexpr std::string_view isolationLevelLabel = "Transaction Isolation Level: ";

}  // namespace rowprobe::report_format
