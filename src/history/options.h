// The command line of rowprobe-history.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"
#include "history/check_mode.h"
#include "history/query_history.h"

namespace rowprobe::history {

enum class OutputForm { Terminal, Json, Csv, Prometheus, Html, Check };

struct Options {
  OutputForm form = OutputForm::Terminal;
  Filter filter;
  CheckOptions check;
  std::string output;  // --output FILE, or the page of --html FILE
  std::vector<std::string> paths;
  bool help = false;
  bool version = false;
};

inline constexpr std::string_view usageText =
    "Usage: rowprobe-history [options] [DIR|FILE...]\n"
    "Reads rowprobe's statistics files (rowprobe_*_*.csv; directories one level deep,\n"
    "default the current directory) and shows how each query's time and result developed.\n"
    "\n"
    "  --since YYYY-MM-DD     only runs that started on or after this local date\n"
    "  --until YYYY-MM-DD     only runs that started on or before this local date\n"
    "  --query PREFIX         only queries whose fingerprint starts with PREFIX\n"
    "  --format json|csv      every run, as JSON Lines or as one CSV with column names\n"
    "  --format prometheus    the last runs as Prometheus gauges (needs --output)\n"
    "  --output FILE          write the format to FILE (replaced whole) instead of stdout\n"
    "  --html FILE            write a self-contained HTML page with charts to FILE\n"
    "  --check                judge each query's last run, exit 0 OK, 1 WARNING,\n"
    "                         2 CRITICAL, 3 UNKNOWN\n"
    "    --warn DURATION      warning when the last run took longer, e.g. 500ms, 1.5s\n"
    "    --crit DURATION      critical when the last run took longer\n"
    "    --result-change warn|crit|ignore   what a changed result counts as (default warn)\n"
    "  --version              print the version\n"
    "  --help                 print this text\n";

// The exit status of a usage error: 3 (UNKNOWN) when --check is among the arguments.
int usageExitStatus(const std::vector<std::string>& arguments);

[[nodiscard]] Result<Options> parseOptions(const std::vector<std::string>& arguments);

// A duration as rowprobe writes it ("1.5s", "1m30s"), or one number with a unit of ns, us,
// µs, ms, s, m or h ("1500ms", "0.25s").
[[nodiscard]] Result<int64_t> parseDurationOption(std::string_view text);

}  // namespace rowprobe::history
