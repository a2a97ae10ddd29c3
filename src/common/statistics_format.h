// The exact texts of the statistics file: its name and its header block. Below both
// programs: rowprobe writes them, rowprobe-history reads them back.
#pragma once

#include <array>
#include <string_view>

namespace rowprobe::statistics_format {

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

}  // namespace rowprobe::statistics_format
