// Finding the statistics files: one directory level, regular files only, each file once
// even when it is named twice or reached through two paths.
#include "history/file_discovery.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <tuple>
#include <utility>

#include "report/report_format.h"

namespace rowprobe::history {
namespace {

using report_format::fileNamePrefix;
using report_format::fileNameSuffix;

StatisticsFileEntry entryFor(std::string path) {
  StatisticsFileEntry entry;
  const size_t slash = path.rfind('/');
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

std::string joinPath(const std::string& dir, const char* name) {
  if (dir == ".") return name;  // the default: names as the user sees them in the directory
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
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
  std::set<std::pair<dev_t, ino_t>> seen;
  const auto add = [&](std::string path, const struct stat& st) {
    if (seen.insert({st.st_dev, st.st_ino}).second)
      found.files.push_back(entryFor(std::move(path)));
  };
  const std::vector<std::string> paths =
      arguments.empty() ? std::vector<std::string>{"."} : arguments;
  for (const std::string& path : paths) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      found.problems.push_back(path + ": " + std::strerror(errno));
      found.unreadable.push_back(found.problems.back());
      continue;
    }
    if (!S_ISDIR(st.st_mode)) {
      add(path, st);
      continue;
    }
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) {
      found.problems.push_back(path + ": " + std::strerror(errno));
      found.unreadable.push_back(found.problems.back());
      continue;
    }
    size_t matched = 0;
    while (const dirent* entry = ::readdir(dir)) {
      if (!isStatisticsFileName(entry->d_name)) continue;
      const std::string child = joinPath(path, entry->d_name);
      struct stat childStat {};
      if (::stat(child.c_str(), &childStat) != 0) {
        found.problems.push_back(child + ": " + std::strerror(errno));
        found.unreadable.push_back(found.problems.back());
        continue;
      }
      if (!S_ISREG(childStat.st_mode)) continue;  // one level deep: no subdirectories
      ++matched;
      add(child, childStat);
    }
    ::closedir(dir);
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
