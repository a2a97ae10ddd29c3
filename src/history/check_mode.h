// Check mode in the form monitoring plugins take (Nagios, Icinga): a first line with the
// overall state, a summary and the performance data, then one line per probe judging the
// series it runs now (its newest last run); the exit status is that of the worst state.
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
  std::optional<int64_t> maxAge;  // nanoseconds; a last run that started longer ago is critical
  ChangeAction resultChange = ChangeAction::Warn;
  std::optional<int> timeoutSeconds;  // -t: the whole check ends as UNKNOWN after this
};

struct CheckOutcome {
  CheckState state = CheckState::Ok;  // the exit status
  std::string text;                   // the status lines
};

std::string_view stateWord(CheckState state);

// Critical outranks warning, which outranks unknown, which outranks ok.
CheckState worse(CheckState a, CheckState b);

// What is judged: the histories, every probe found (one without a record is UNKNOWN), the
// paths that could not be read (each an UNKNOWN line) and the time now, Unix seconds.
struct CheckInput {
  const std::vector<QueryHistory>& queries;
  const std::vector<std::string>& probes;
  const std::vector<std::string>& unreadable;
  int64_t nowUnix = 0;
};

CheckOutcome runCheck(const CheckInput& input, const CheckOptions& options);

// Seconds from nanoseconds as a plain decimal ("0.000007", "2"), never in exponent form.
std::string plainSeconds(int64_t nanoseconds);

// A performance-data label: quoted, with the characters the format reserves replaced.
std::string perfLabel(std::string_view text);

}  // namespace rowprobe::history
