// Status lines in the plugin form: "WORD: summary | perfdata", then "WORD: probe: text" per
// probe. Performance data is 'label'=value[unit];warn;crit;min with plain decimals.
#include "history/check_mode.h"

#include <map>

#include "history/problem_log.h"
#include "report/time_text.h"

namespace rowprobe::history {
namespace {

// The enumerators' own values put Unknown (3) above Critical (2), so they cannot be compared
// directly for severity. This order places Unknown just above Ok.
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

// An unset limit gives empty text, which leaves its field blank but keeps the semicolons around
// it, so later fields stay in position.
std::string threshold(const std::optional<int64_t>& value) {
  return value ? plainSeconds(*value) : "";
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

constexpr int64_t nanosPerSecond = 1'000'000'000;

struct Judged {
  CheckState state = CheckState::Ok;
  std::string line;
  std::string perf;
};

// Needs q.last to be present; runCheck passes only such series. The limits, the result change and
// the age are judged in turn, and each can only raise the state.
Judged judge(const std::string& probe, const QueryHistory& q, const CheckOptions& options,
             int64_t nowUnix) {
  Judged j;
  const int64_t time = q.last.nanoseconds;
  std::string reason;
  // The critical limit is tested first, so a time above both limits names the critical one. The
  // comparison is strict: a time equal to a limit does not trigger it.
  if (options.crit && time > *options.crit) {
    j.state = CheckState::Critical;
    reason = " above " + formatDuration(*options.crit);
  } else if (options.warn && time > *options.warn) {
    j.state = CheckState::Warning;
    reason = " above " + formatDuration(*options.warn);
  }
  // A series with a single run has nothing to compare against and counts as unchanged.
  const bool changed = q.beforeLast.present && q.beforeLast.resultHash != q.last.resultHash;
  // With Ignore this adds Ok, which leaves the state alone; the line below still reports the
  // change.
  if (changed) j.state = worse(j.state, changeState(options.resultChange));
  const int64_t ageSeconds = nowUnix - q.last.startUnix;
  // Whole seconds against the limit's whole seconds: an age of 2s is past a limit of 1.5s.
  const bool stale = options.maxAge && ageSeconds > *options.maxAge / nanosPerSecond;
  if (stale) j.state = CheckState::Critical;

  std::string& line = j.line;
  line += printable(probe);
  line += ": ";
  if (stale) {
    line += "no run since ";
    line += printable(q.last.start());
    line += " (more than ";
    line += formatDuration(*options.maxAge);
    line += " ago); ";
  }
  line += q.queryHash + " on " + printable(q.server.empty() ? "(unknown)" : q.server);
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

  std::string& perf = j.perf;
  // Each item starts with a space so that items and probes can be joined without a separator. A
  // probe "db" at 1.5 s with a warn limit of 1 s and no crit limit gives " 'db time'=1.5s;1;;0".
  perf += ' ' + perfLabel(probe + " time") + '=' + plainSeconds(time) + "s;" +
          threshold(options.warn) + ';' + threshold(options.crit) + ";0";
  perf += ' ' + perfLabel(probe + " rows") + '=' + std::to_string(q.last.rows) + ";;;0";
  // A start later than nowUnix gives a negative age, shown as 0 to respect the stated minimum. The
  // warn field stays blank because age has only a critical limit.
  perf += ' ' + perfLabel(probe + " age") + '=' + std::to_string(ageSeconds < 0 ? 0 : ageSeconds) +
          "s;;" + threshold(options.maxAge) + ";0";
  return j;
}

}  // namespace

// Works on integers throughout, so no digit is rounded. For 7000 ns the whole part is 0 and the
// remainder "7000" is padded to "000007000", then trimmed to give "0.000007".
std::string plainSeconds(int64_t nanoseconds) {
  const bool negative = nanoseconds < 0;
  // Subtracting in unsigned arithmetic also gives the right magnitude for the smallest int64_t,
  // whose signed negation would overflow.
  const uint64_t magnitude = negative ? uint64_t{0} - static_cast<uint64_t>(nanoseconds)
                                      : static_cast<uint64_t>(nanoseconds);
  std::string text = negative ? "-" : "";
  text += std::to_string(magnitude / nanosPerSecond);
  std::string fraction = std::to_string(magnitude % nanosPerSecond);
  fraction.insert(0, 9 - fraction.size(), '0');
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (!fraction.empty()) text += '.' + fraction;
  return text;
}

// A quote inside the text would end the label early and an equals sign would look like the start
// of the value, so both become underscores.
std::string perfLabel(std::string_view text) {
  std::string label = "'";
  for (char c : printable(text)) label += c == '\'' || c == '=' ? '_' : c;
  label += '\'';
  return label;
}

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

CheckOutcome runCheck(const CheckInput& input, const CheckOptions& options) {
  // Per probe, the series it runs now: the one whose last run started last.
  std::map<std::string, const QueryHistory*> current;
  for (const std::string& probe : input.probes) current[probe] = nullptr;
  for (const QueryHistory& q : input.queries) {
    if (!q.last.present) continue;
    // A reference to the map's pointer, so the assignment below updates the entry. A probe absent
    // from input.probes gets its entry here.
    const QueryHistory*& slot = current[q.probe];
    // With equal start seconds the series listed first in input.queries stays.
    if (slot == nullptr || q.last.startUnix > slot->last.startUnix) slot = &q;
  }

  CheckOutcome outcome;
  std::string lines, perf;
  std::map<CheckState, size_t> counts;
  for (const std::string& problem : input.unreadable) {
    // Unreadable paths affect the overall state but not the per-state counts, which cover probes
    // only.
    outcome.state = worse(outcome.state, CheckState::Unknown);
    lines += "UNKNOWN: cannot read " + printable(problem) + '\n';
  }
  for (const auto& [probe, q] : current) {
    Judged j;
    if (q == nullptr) {
      j.state = CheckState::Unknown;
      j.line = printable(probe) + ": no run records";
    } else {
      j = judge(probe, *q, options, input.nowUnix);
    }
    ++counts[j.state];
    outcome.state = worse(outcome.state, j.state);
    lines += std::string(stateWord(j.state)) + ": " + j.line + '\n';
    perf += j.perf;
  }

  std::string summary;
  if (current.empty()) {
    // Finding nothing to judge must not pass as OK.
    outcome.state = worse(outcome.state, CheckState::Unknown);
    summary = "no run records found";
  } else {
    summary = std::to_string(current.size()) + (current.size() == 1 ? " probe:" : " probes:");
    bool first = true;
    // Worst first, in the same order as rank(), for example "3 probes: 1 critical, 2 ok".
    for (CheckState s :
         {CheckState::Critical, CheckState::Warning, CheckState::Unknown, CheckState::Ok}) {
      if (counts[s] == 0) continue;
      summary += first ? " " : ", ";
      summary += std::to_string(counts[s]) + ' ';
      // This lowercasing is valid only for A to Z, so the words from stateWord must stay plain
      // capitals.
      for (char c : stateWord(s)) summary += static_cast<char>(c - 'A' + 'a');
      first = false;
    }
  }
  if (!input.unreadable.empty())
    summary += ", " + std::to_string(input.unreadable.size()) +
               (input.unreadable.size() == 1 ? " path unreadable" : " paths unreadable");
  outcome.text = std::string(stateWord(outcome.state)) + ": " + summary;
  if (!perf.empty()) outcome.text += " |" + perf;
  outcome.text += '\n' + lines;
  return outcome;
}

}  // namespace rowprobe::history
