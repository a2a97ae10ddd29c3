// Status lines in the plugin form: "WORD: text | perfdata".
#include "history/check_mode.h"

#include <charconv>

#include "common/clock.h"
#include "history/problem_log.h"
#include "report/time_text.h"

namespace rowprobe::history {
namespace {

int rank(CheckState state) {
  switch (state) {
    case CheckState::Ok:
      return 0;
    case CheckState::Unknown:
      return 1;
    case CheckState::Warning:
      return 2;
    case CheckState::Critical:
      return 3;
  }
  return 1;
}

std::string seconds(int64_t nanoseconds) {
  char buf[64];
  auto result = std::to_chars(buf, buf + sizeof buf, durationSeconds(nanoseconds));
  return std::string(buf, result.ptr);
}

std::string threshold(const std::optional<int64_t>& value) {
  return value ? seconds(*value) : "";
}

CheckState changeState(ChangeAction action) {
  switch (action) {
    case ChangeAction::Warn:
      return CheckState::Warning;
    case ChangeAction::Crit:
      return CheckState::Critical;
    case ChangeAction::Ignore:
      return CheckState::Ok;
  }
  return CheckState::Ok;
}

}  // namespace

std::string_view stateWord(CheckState state) {
  switch (state) {
    case CheckState::Ok:
      return "OK";
    case CheckState::Warning:
      return "WARNING";
    case CheckState::Critical:
      return "CRITICAL";
    case CheckState::Unknown:
      return "UNKNOWN";
  }
  return "UNKNOWN";
}

CheckState worse(CheckState a, CheckState b) {
  return rank(a) >= rank(b) ? a : b;
}

CheckOutcome runCheck(const std::vector<QueryHistory>& queries, const CheckOptions& options,
                      const std::vector<std::string>& unreadable) {
  CheckOutcome outcome;
  for (const std::string& problem : unreadable) {
    outcome.state = worse(outcome.state, CheckState::Unknown);
    outcome.text += "UNKNOWN: cannot read " + printable(problem) + '\n';
  }
  size_t judged = 0;
  for (const QueryHistory& q : queries) {
    if (!q.last.present) continue;
    ++judged;
    const int64_t time = q.last.nanoseconds;
    CheckState state = CheckState::Ok;
    std::string reason;
    if (options.crit && time > *options.crit) {
      state = CheckState::Critical;
      reason = " above " + formatDuration(*options.crit);
    } else if (options.warn && time > *options.warn) {
      state = CheckState::Warning;
      reason = " above " + formatDuration(*options.warn);
    }
    const bool changed = q.beforeLast.present && q.beforeLast.resultHash != q.last.resultHash;
    if (changed) state = worse(state, changeState(options.resultChange));

    std::string line(stateWord(state));
    line += ": " + q.queryHash + " on " + printable(q.server.empty() ? "(unknown)" : q.server);
    // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) on "literal" + string here.
    if (!q.database.empty()) {
      line += '/';
      line += printable(q.database);
    }
    line += ": last run ";
    line += formatDuration(time);
    line += reason;
    line += " at ";
    line += printable(q.last.start());
    line += ", ";
    line += std::to_string(q.last.rows);
    line += q.last.rows == 1 ? " row" : " rows";
    if (changed) {
      line += ", result changed from ";
      line += q.beforeLast.result();
      line += " to ";
      line += q.last.result();
    } else {
      line += ", result unchanged";
    }
    line += " | time=" + seconds(time) + "s;" + threshold(options.warn) + ";" +
            threshold(options.crit) + ";0 rows=" + std::to_string(q.last.rows) + '\n';
    outcome.text += line;
    outcome.state = worse(outcome.state, state);
  }
  if (judged == 0) {
    outcome.state = worse(outcome.state, CheckState::Unknown);
    outcome.text += "UNKNOWN: no run records found\n";
  }
  return outcome;
}

}  // namespace rowprobe::history
