// Which statistics files a history run reads: files named on the command line, and the
// rowprobe_*_*.csv files directly inside named directories (not below them).
#pragma once

#include <string>
#include <vector>

namespace rowprobe::history {

struct StatisticsFileEntry {
  std::string path;
  std::string fingerprint;  // from the name; empty when the name does not follow the pattern
  std::string date;         // YYYYMMDD from the name, or empty
};

struct Discovery {
  std::vector<StatisticsFileEntry> files;  // by date, fingerprint, path; each file once
  std::vector<std::string> problems;       // "PATH: text", for the warning lines
  std::vector<std::string> unreadable;     // those of paths that could not be read at all
};

// Arguments are directories or files; none means the current directory.
Discovery findStatisticsFiles(const std::vector<std::string>& arguments);

// Whether a file name has the statistics pattern "rowprobe_<fingerprint>_<date>.csv".
bool isStatisticsFileName(const std::string& name);

}  // namespace rowprobe::history
