// The command line of rowprobe-history.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"
#include "history/check_mode.h"
#include "history/output_forms.h"
#include "history/query_history.h"

namespace rowprobe::history {

struct Options {
  OutputForm form = OutputForm::Text;
  Filter filter;
  CheckOptions check;
  std::string output;  // --output FILE, or the page of --html FILE
  std::vector<std::string> paths;
  bool help = false;
  bool version = false;
};

// One line per output form of output_forms.h, in its order (a test holds them together).
inline constexpr std::string_view usageText =
    "Usage: rowprobe-history [options] [DIR|FILE...]\n"
    "Reads rowprobe's statistics files (rowprobe_*_*.csv) in each directory named and in\n"
    "each probe directory directly inside it (default the current directory), and shows\n"
    "how each probe's query time and result developed.\n"
    "\n"
    "  --since YYYY-MM-DD     only runs that started on or after this local date\n"
    "  --until YYYY-MM-DD     only runs that started on or before this local date\n"
    "  --query PREFIX         only queries whose fingerprint starts with PREFIX\n"
    "  --format text          the view for the terminal (the default)\n"
    "  --format json          every run as JSON Lines\n"
    "  --format csv           every run as one CSV with column names\n"
    "  --format prometheus    the last runs as Prometheus gauges, per probe and series\n"
    "  --html FILE            write a self-contained HTML page with charts to FILE\n"
    "  --check                judge each probe's last run, exit 0 OK, 1 WARNING,\n"
    "                         2 CRITICAL, 3 UNKNOWN\n"
    "  --output FILE          write json, csv or prometheus to FILE (replaced whole)\n"
    "  -V, --version          print the version\n"
    "  -h, --help             print this text\n"
    "With --check:\n"
    "  -w, --warn DURATION    warning when the last run took longer, e.g. 500ms, 1.5s\n"
    "  -c, --crit DURATION    critical when the last run took longer\n"
    "  --max-age DURATION     critical when the last run started longer ago, e.g. 45m\n"
    "  --result-change warn|crit|ignore   what a changed result counts as (default warn)\n"
    "  -t, --timeout SECONDS  end with UNKNOWN when the check takes longer\n";

// The exit status of a usage error: 3 (UNKNOWN) when --check is among the arguments.
int usageExitStatus(const std::vector<std::string>& arguments);

[[nodiscard]] Result<Options> parseOptions(const std::vector<std::string>& arguments);

// A duration as rowprobe writes it ("1.5s", "1m30s"), or one number with a unit of ns, us,
// µs, ms, s, m or h ("1500ms", "0.25s").
[[nodiscard]] Result<int64_t> parseDurationOption(std::string_view text);

}  // namespace rowprobe::history
