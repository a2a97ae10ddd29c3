// The exact texts of the console report and of the statistics file's header block.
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

// Statistics file name: "rowprobe_" fingerprint "_" YYYYMMDD ".csv".
inline constexpr std::string_view fileNamePrefix = "rowprobe_";
inline constexpr std::string_view fileNameSeparator = "_";
inline constexpr std::string_view fileNameSuffix = ".csv";

// Header block, one field per record unless noted.
inline constexpr std::string_view headerRule =
    "===============================================================================";  // 79
inline constexpr std::string_view headerSentence =
    "This file contains statistical data collected from the";
inline constexpr std::string_view serverPrefix = "server:\t\t";      // then Server and ";"
inline constexpr std::string_view databasePrefix = "database:\t\t";  // then Database and ";"
inline constexpr std::string_view fieldEnd = ";";
inline constexpr std::string_view startingFromPrefix = "starting from:\t";
inline constexpr std::string_view sqlQueryLine = "sql query:";
inline constexpr std::string_view queryIndent = "  ";
inline constexpr std::array<std::string_view, 8> columnNames = {
    "rows",       "query_hash", "result_hash", "execution_time", "execution_time_sec",
    "start_time", "end_time",   "level"};

}  // namespace rowprobe::report_format
