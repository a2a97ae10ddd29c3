// Which statistics files a history run reads, and which probe each belongs to. A probe is
// a directory (/var/lib/rowprobe/NAME) that holds statistics files or the config.yaml its
// runs read: a directory named on the command line, or one directly inside it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rowprobe::history {

struct StatisticsFileEntry {
  std::string path;
  std::string probe;           // the name of the probe it belongs to
  std::string fingerprint;     // from the name; empty when the name does not follow the pattern
  std::string date;            // YYYYMMDD from the name, or empty
  std::optional<int32_t> day;  // the date as days since 1970-01-01
};

struct Discovery {
  std::vector<StatisticsFileEntry> files;  // by date, fingerprint, path; each file once
  std::vector<std::string> probes;         // every probe found, with files or without, sorted
  std::vector<std::string> problems;       // "PATH: text", for the warning lines
  std::vector<std::string> unreadable;     // those of paths that could not be read at all
};

// The days whose files are opened; files without a date in their name are always kept.
struct DayRange {
  std::optional<int32_t> from;  // both ends included
  std::optional<int32_t> to;
  // Per probe and fingerprint with no file in the range, its two newest files before it (and
  // not after `to`): the last run and the one before it.
  bool newestBefore = false;
};
// Which of the files the range keeps, and the files it keeps.
std::vector<bool> daysToKeep(const std::vector<StatisticsFileEntry>& files, const DayRange& range);
void keepDays(std::vector<StatisticsFileEntry>& files, const DayRange& range);

// Arguments are directories or files; none means the current directory. A file named
// directly belongs to the probe of the directory it is in. Only the files of the days in
// range are kept and looked at; anything that is neither a regular file nor a directory (a
// FIFO, a device) is skipped with a problem line.
Discovery findStatisticsFiles(const std::vector<std::string>& arguments,
                              const DayRange& range = {});

// Whether a file name has the statistics pattern "rowprobe_<fingerprint>_<date>.csv".
bool isStatisticsFileName(const std::string& name);

}  // namespace rowprobe::history
