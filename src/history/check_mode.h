// Check mode for Nagios- and Icinga-style monitoring: each query's last run judged against
// thresholds and for a result change, one status line each, and the exit status of the worst.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/query_history.h"

namespace rowprobe::history {

enum class CheckState { Ok = 0, Warning = 1, Critical = 2, Unknown = 3 };

enum class ChangeAction { Warn, Crit, Ignore };

struct CheckOptions {
  std::optional<int64_t> warn;  // nanoseconds; triggers above
  std::optional<int64_t> crit;
  ChangeAction resultChange = ChangeAction::Warn;
};

struct CheckOutcome {
  CheckState state = CheckState::Ok;  // the exit status
  std::string text;                   // the status lines
};

std::string_view stateWord(CheckState state);

// Critical outranks warning, which outranks unknown, which outranks ok.
CheckState worse(CheckState a, CheckState b);

// unreadable: the paths or files that could not be read, each an UNKNOWN line.
CheckOutcome runCheck(const std::vector<QueryHistory>& queries, const CheckOptions& options,
                      const std::vector<std::string>& unreadable);

}  // namespace rowprobe::history
