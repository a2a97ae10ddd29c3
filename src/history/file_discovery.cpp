// Finding the statistics files: one directory level, regular files only, each file once
// even when it is named twice or reached through two paths.
#include "history/file_discovery.h"

#include <algorithm>
#include <set>
#include <tuple>
#include <utility>

#include "common/file_ops.h"
#include "history/platform.h"
#include "report/report_format.h"

namespace rowprobe::history {
namespace {

using report_format::fileNamePrefix;
using report_format::fileNameSuffix;

StatisticsFileEntry entryFor(std::string path) {
  StatisticsFileEntry entry;
  const size_t slash = path.find_last_of(pathSeparators);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (isStatisticsFileName(name)) {
    const std::string middle = name.substr(
        fileNamePrefix.size(), name.size() - fileNamePrefix.size() - fileNameSuffix.size());
    const size_t separator = middle.rfind('_');
    entry.fingerprint = middle.substr(0, separator);
    entry.date = middle.substr(separator + 1);
  }
  entry.path = std::move(path);
  return entry;
}

std::string joinPath(const std::string& dir, const std::string& name) {
  if (dir == ".") return name;  // the default: names as the user sees them in the directory
  if (dir.empty() || std::string_view(pathSeparators).find(dir.back()) != std::string_view::npos)
    return dir + name;
  return dir + pathSeparators[0] + name;
}

}  // namespace

bool isStatisticsFileName(const std::string& name) {
  if (!name.starts_with(fileNamePrefix) || !name.ends_with(fileNameSuffix)) return false;
  if (name.size() < fileNamePrefix.size() + fileNameSuffix.size()) return false;
  const std::string middle = name.substr(
      fileNamePrefix.size(), name.size() - fileNamePrefix.size() - fileNameSuffix.size());
  const size_t separator = middle.rfind('_');
  return separator != std::string::npos && separator > 0 && separator + 1 < middle.size();
}

Discovery findStatisticsFiles(const std::vector<std::string>& arguments) {
  Discovery found;
  std::set<FileIdentity> seen;
  const auto add = [&](std::string path, const PathInfo& info) {
    if (seen.insert(info.identity).second) found.files.push_back(entryFor(std::move(path)));
  };
  const auto unreadable = [&](const std::string& path, int err) {
    found.problems.push_back(path + ": " + errorDescription(err));
    found.unreadable.push_back(found.problems.back());
  };
  const std::vector<std::string> paths =
      arguments.empty() ? std::vector<std::string>{"."} : arguments;
  for (const std::string& path : paths) {
    const PathInfo info = inspectPath(path);
    if (info.error != 0) {
      unreadable(path, info.error);
      continue;
    }
    if (!info.directory) {
      add(path, info);
      continue;
    }
    const DirectoryListing listing = listDirectory(path);
    if (listing.error != 0 && listing.names.empty()) {
      unreadable(path, listing.error);
      continue;
    }
    size_t matched = 0;
    for (const std::string& name : listing.names) {
      if (!isStatisticsFileName(name)) continue;
      const std::string child = joinPath(path, name);
      const PathInfo childInfo = inspectPath(child);
      if (childInfo.error != 0) {
        unreadable(child, childInfo.error);
        continue;
      }
      if (!childInfo.regular) continue;  // one level deep: no subdirectories
      ++matched;
      add(child, childInfo);
    }
    if (matched == 0) found.problems.push_back(path + ": no rowprobe_*_*.csv files");
  }
  std::sort(found.files.begin(), found.files.end(),
            [](const StatisticsFileEntry& a, const StatisticsFileEntry& b) {
              return std::tie(a.date, a.fingerprint, a.path) <
                     std::tie(b.date, b.fingerprint, b.path);
            });
  return found;
}

}  // namespace rowprobe::history
