// Finding the statistics files and their probes: a named directory and the directories
// directly in it, regular files only, each file once even when it is named twice or reached
// through two paths. A probe's name is its directory's name, or the path it was reached by
// where two directories of one name would otherwise share it.
#include "history/file_discovery.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "common/file_system.h"
#include "common/statistics_format.h"
#include "history/platform.h"
#include "report/time_parse.h"

namespace rowprobe::history {
namespace {

using statistics_format::fileNamePrefix;
using statistics_format::fileNameSuffix;

constexpr std::string_view probeConfigName = "config.yaml";

std::optional<int32_t> dayOf(const std::string& date) {
  if (date.size() != 8) return std::nullopt;
  const std::string iso = date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6, 2);
  Result<int32_t> day = parseIsoDate(iso);
  if (!day.ok()) return std::nullopt;
  return *day;
}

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
    entry.day = dayOf(entry.date);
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

// The directory part of a file's path, "." when it has none.
std::string directoryOf(const std::string& path) {
  const size_t slash = path.find_last_of(pathSeparators);
  if (slash == std::string::npos) return ".";
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

// The last part of a directory's path, "." and ".." resolved against the working directory.
std::string lastPart(const std::string& dir) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path p = fs::absolute(fs::path(std::u8string(dir.begin(), dir.end())), error);
  if (error) return dir;
  p = p.lexically_normal();
  if (!p.has_filename()) p = p.parent_path();
  const std::u8string name = p.filename().u8string();
  return name.empty() ? dir : std::string(name.begin(), name.end());
}

struct ProbeDir {
  std::string path;  // as reached
  std::string name;
};

class Finder {
 public:
  Discovery found;

  void argument(const std::string& path) {
    Result<PathInfo> info = inspectPath(path);
    if (!info.ok()) return unreadable(info.status().text());
    if (info->kind == PathKind::Regular) {
      candidates_.push_back({entryFor(path), info->identity});
      candidates_.back().entry.probe = probeOf(directoryOf(path), std::nullopt);
      return;
    }
    if (info->kind != PathKind::Directory) return skipped(path);
    Result<std::vector<std::string>> names = listDirectory(path);
    if (!names.ok()) return unreadable(names.status().text());
    bool hasConfig = false, anyProbeInside = false;
    for (const std::string& name : *names) {
      const std::string child = joinPath(path, name);
      if (name == probeConfigName) hasConfig = true;
      if (isStatisticsFileName(name)) {
        fileInDirectory(child, path, info->identity);
        continue;
      }
      Result<PathInfo> childInfo = inspectPath(child);
      if (childInfo.ok() && childInfo->kind == PathKind::Directory)
        anyProbeInside |= probeDirectory(child, *childInfo);
    }
    // The directory is a probe when it holds statistics files or its config.yaml: one that
    // never ran shows as such. A directory of probes is none itself.
    const bool filesHere = filesIn_.count(info->identity) > 0;
    if (filesHere || hasConfig) probeOf(path, info->identity);
    if (!filesHere && !anyProbeInside)
      found.problems.push_back(path + ": no rowprobe_*_*.csv files");
  }

  // Names the probes, keeps the days asked for, and only then looks at each file kept: an
  // archive of years costs a directory listing, not a look at every file in it.
  void finish(const DayRange& range) {
    std::map<std::string, size_t> uses;
    for (const auto& [identity, probe] : probes_) ++uses[probe.name];
    for (auto& [identity, probe] : probes_) {
      const std::string shown = uses[probe.name] > 1 ? probe.path : probe.name;
      found.probes.push_back(shown);
      names_[probe.path] = shown;
    }
    std::sort(found.probes.begin(), found.probes.end());
    found.probes.erase(std::unique(found.probes.begin(), found.probes.end()), found.probes.end());

    std::vector<StatisticsFileEntry> entries;
    entries.reserve(candidates_.size());
    for (Candidate& c : candidates_) {
      c.entry.probe = names_[c.entry.probe];
      entries.push_back(c.entry);
    }
    const std::vector<bool> keep = daysToKeep(entries, range);
    std::set<FileIdentity> seen;
    for (size_t i = 0; i < candidates_.size(); ++i) {
      if (!keep[i]) continue;
      Candidate& c = candidates_[i];
      if (!c.identity) {
        Result<PathInfo> info = inspectPath(c.entry.path);
        if (!info.ok()) {
          unreadable(info.status().text());
          continue;
        }
        if (info->kind == PathKind::Directory) continue;  // a directory's name may match too
        if (info->kind != PathKind::Regular) {
          skipped(c.entry.path);
          continue;
        }
        c.identity = info->identity;
      }
      if (seen.insert(*c.identity).second) found.files.push_back(std::move(c.entry));
    }
    std::sort(found.files.begin(), found.files.end(),
              [](const StatisticsFileEntry& a, const StatisticsFileEntry& b) {
                return std::tie(a.date, a.fingerprint, a.path) <
                       std::tie(b.date, b.fingerprint, b.path);
              });
  }

 private:
  void unreadable(const std::string& text) {
    found.problems.push_back(text);
    found.unreadable.push_back(text);
  }
  void skipped(const std::string& path) {
    found.problems.push_back(path + ": not a regular file or directory; skipped");
  }

  // Records the probe directory (once per directory) and returns the key its files carry
  // until the names are settled.
  std::string probeOf(const std::string& dir, std::optional<FileIdentity> identity) {
    if (!identity) {
      Result<PathInfo> info = inspectPath(dir);
      if (!info.ok()) return dir;
      identity = info->identity;
    }
    auto [it, fresh] = probes_.try_emplace(*identity);
    if (fresh) it->second = ProbeDir{dir, lastPart(dir)};
    return it->second.path;
  }

  // A name found in a directory: looked at only if its day is kept.
  void fileInDirectory(const std::string& child, const std::string& dir,
                       const FileIdentity& dirIdentity) {
    filesIn_.insert(dirIdentity);
    candidates_.push_back({entryFor(child), std::nullopt});
    candidates_.back().entry.probe = probeOf(dir, dirIdentity);
  }

  // A directory inside a named one: a probe when it holds statistics files or a config.yaml.
  bool probeDirectory(const std::string& dir, const PathInfo& info) {
    Result<std::vector<std::string>> names = listDirectory(dir);
    if (!names.ok()) return false;
    bool isProbe = false;
    for (const std::string& name : *names) {
      if (name == probeConfigName) {
        isProbe = true;
        probeOf(dir, info.identity);
      } else if (isStatisticsFileName(name)) {
        isProbe = true;
        fileInDirectory(joinPath(dir, name), dir, info.identity);
      }
    }
    return isProbe;
  }

  struct Candidate {
    StatisticsFileEntry entry;             // its probe the probe's path until finish() names it
    std::optional<FileIdentity> identity;  // known for a file named directly
  };
  std::vector<Candidate> candidates_;
  std::set<FileIdentity> filesIn_;
  std::map<FileIdentity, ProbeDir> probes_;
  std::map<std::string, std::string> names_;  // probe path as reached -> shown name
};

}  // namespace

bool isStatisticsFileName(const std::string& name) {
  if (!name.starts_with(fileNamePrefix) || !name.ends_with(fileNameSuffix)) return false;
  if (name.size() < fileNamePrefix.size() + fileNameSuffix.size()) return false;
  const std::string middle = name.substr(
      fileNamePrefix.size(), name.size() - fileNamePrefix.size() - fileNameSuffix.size());
  const size_t separator = middle.rfind('_');
  return separator != std::string::npos && separator > 0 && separator + 1 < middle.size();
}

Discovery findStatisticsFiles(const std::vector<std::string>& arguments, const DayRange& range) {
  Finder finder;
  const std::vector<std::string> paths =
      arguments.empty() ? std::vector<std::string>{"."} : arguments;
  for (const std::string& path : paths) finder.argument(path);
  finder.finish(range);
  return std::move(finder.found);
}

void keepDays(std::vector<StatisticsFileEntry>& files, const DayRange& range) {
  const std::vector<bool> keep = daysToKeep(files, range);
  std::vector<StatisticsFileEntry> out;
  for (size_t i = 0; i < files.size(); ++i)
    if (keep[i]) out.push_back(std::move(files[i]));
  files = std::move(out);
}

std::vector<bool> daysToKeep(const std::vector<StatisticsFileEntry>& files, const DayRange& range) {
  const auto inRange = [&](const StatisticsFileEntry& f) {
    if (!f.day) return true;
    return (!range.from || *f.day >= *range.from) && (!range.to || *f.day <= *range.to);
  };
  const auto before = [&](const StatisticsFileEntry& f) {
    return range.newestBefore && range.from && *f.day < *range.from &&
           (!range.to || *f.day <= *range.to);
  };
  // Per probe and fingerprint: whether a file lies in the range, and the two newest before it
  // (the last run and the run before it, when that one opened the day's file).
  using Key = std::pair<std::string, std::string>;
  std::map<Key, std::vector<const StatisticsFileEntry*>> newestOlder;
  std::set<Key> covered;
  for (const StatisticsFileEntry& f : files) {
    const Key key(f.probe, f.fingerprint);
    if (inRange(f)) {
      covered.insert(key);
    } else if (before(f)) {
      std::vector<const StatisticsFileEntry*>& best = newestOlder[key];
      best.push_back(&f);
      std::sort(best.begin(), best.end(),
                [](const auto* a, const auto* b) { return *a->day > *b->day; });
      if (best.size() > 2) best.pop_back();
    }
  }
  std::set<const StatisticsFileEntry*> kept;
  for (const auto& [key, older] : newestOlder)
    if (!covered.contains(key)) kept.insert(older.begin(), older.end());
  std::vector<bool> keep(files.size());
  for (size_t i = 0; i < files.size(); ++i) keep[i] = inRange(files[i]) || kept.contains(&files[i]);
  return keep;
}

}  // namespace rowprobe::history
