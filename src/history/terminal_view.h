// The default output: per query a heading, one row per day, a sparkline of the daily
// medians, the last run against earlier ones, and the result changes.
#pragma once

#include <string>
#include <vector>

#include "history/query_history.h"

namespace rowprobe::history {

// colour: ANSI colours and bold, for a terminal that has not asked for none.
std::string renderTerminalView(const std::vector<QueryHistory>& queries, bool colour);

// The sparkline of values, one cell of "▁▂▃▄▅▆▇█" each, scaled from their min to their max.
std::string sparkline(const std::vector<int64_t>& values);

// "17", or "15–17" when the count varied.
std::string rowsText(int64_t min, int64_t max);

}  // namespace rowprobe::history
