// The terminal view. Every text that comes from a file passes through printable(), so a
// query or server name cannot move the cursor or change the terminal's state.
#include "history/terminal_view.h"

#include <algorithm>
#include <charconv>

#include "history/problem_log.h"
#include "report/time_parse.h"
#include "report/time_text.h"

namespace rowprobe::history {
namespace {

constexpr const char* bold = "\x1b[1m";
constexpr const char* red = "\x1b[31m";
constexpr const char* green = "\x1b[32m";
constexpr const char* yellow = "\x1b[33m";
constexpr const char* reset = "\x1b[0m";
constexpr size_t queryLineLimit = 100;  // characters of the query's first line in a heading

// Wraps text in a colour code and a reset, or returns it unchanged when colour is off. Since each
// painted text ends in a full reset, painting does not nest: an inner piece would end the outer
// colour.
class Painter {
 public:
  explicit Painter(bool on) : on_(on) {}
  std::string operator()(const char* colour, const std::string& text) const {
    return on_ ? colour + text + reset : text;
  }

 private:
  bool on_;
};

// Characters, not bytes: a UTF-8 continuation byte adds no column.
size_t columns(const std::string& text) {
  size_t n = 0;
  // Continuation bytes have the form 10xxxxxx. "▁" is three bytes, of which only the first counts,
  // giving one column.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

std::string padLeft(const std::string& text, size_t width) {
  const size_t have = columns(text);
  // Testing have >= width first keeps the unsigned subtraction from wrapping to a huge count; text
  // that is too wide is returned whole.
  return have >= width ? text : std::string(width - have, ' ') + text;
}

std::string padRight(const std::string& text, size_t width) {
  const size_t have = columns(text);
  return have >= width ? text : text + std::string(width - have, ' ');
}

// The query's first line, without leading space, cut to a whole character; " …" when more
// lines follow.
std::string firstLine(const std::string& query) {
  const size_t newline = query.find('\n');
  // Only something other than white space after the line feed counts as more, so a query that
  // merely ends in line feeds gets no ellipsis.
  const bool more = newline != std::string::npos &&
                    query.find_first_not_of(" \t\r\n", newline) != std::string::npos;
  std::string line = query.substr(0, newline);
  const size_t begin = line.find_first_not_of(" \t\r");
  line = begin == std::string::npos ? "" : line.substr(begin);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  size_t count = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) continue;
    // The cut falls on the lead byte of character 101, so exactly 100 whole characters stay and no
    // UTF-8 sequence is split. A line of exactly 100 is not cut.
    if (++count > queryLineLimit) return line.substr(0, i) + "…";
  }
  return more ? line + " …" : line;
}

// The reference must not be zero; comparison() handles that case before calling. With 150 against
// 120 the change is 30 * 100 / 120, shown as "+25.0%"; 90 against 120 gives "-25.0%".
std::string percentAgainst(int64_t value, int64_t reference) {
  const double change = (static_cast<double>(value) - static_cast<double>(reference)) * 100.0 /
                        static_cast<double>(reference);
  char buf[64];
  auto result = std::to_chars(buf, buf + sizeof buf, change, std::chars_format::fixed, 1);
  std::string text(buf, result.ptr);
  // to_chars writes a minus but no plus, so the plus is added here; equal values read "+0.0%".
  if (change >= 0) text = "+" + text;
  return text + "%";
}

std::string comparison(const Painter& paint, int64_t value, const std::optional<int64_t>& ref,
                       const std::string& what, const std::string& missing) {
  if (!ref) return missing;
  // No percentage exists against zero, so only the reference itself is shown.
  if (*ref == 0) return what + " " + formatDuration(*ref);
  const std::string percent = percentAgainst(value, *ref);
  // Red is slower than the reference, green faster. Equal values use the reset code as their
  // colour, which leaves the percentage in the default look.
  const char* colour = value > *ref ? red : value < *ref ? green : reset;
  return paint(colour, percent) + " against " + what + " (" + formatDuration(*ref) + ")";
}

void appendRun(std::string& out, const RunSummary& run) {
  out += printable(run.start());
  out += "  ";
  out += run.result();
  out += "  ";
  out += std::to_string(run.rows);
  out += run.rows == 1 ? " row" : " rows";
}

// Expects q.days in date order, since the first and last entries are printed as the ends of the
// period. File texts go through printable() before paint(), so the escape codes added here are not
// themselves filtered.
void appendQuery(std::string& out, const QueryHistory& q, const Painter& paint) {
  out += paint(bold, q.queryHash);
  out += "  ";
  out += printable(firstLine(q.query));
  out += '\n';
  out += "  probe " + printable(q.probe);
  out += ", server " + (q.server.empty() ? std::string("(unknown)") : printable(q.server));
  out += ", database " + (q.database.empty() ? std::string("(none)") : printable(q.database));
  if (!q.days.empty()) {
    out += ", " + formatIsoDate(q.days.front().day);
    if (q.days.size() > 1) out += " to " + formatIsoDate(q.days.back().day);
  }
  out += ", " + std::to_string(q.runs) + (q.runs == 1 ? " run\n" : " runs\n");

  // Each column as wide as its widest text, two spaces apart at the least.
  const std::vector<std::string> head = {"date", "runs", "min",  "median",
                                         "p95",  "max",  "rows", "result changes"};
  // Runs parallel to head and to the cells pushed into table below; a new column needs an entry in
  // all three, at the same position.
  constexpr bool rightAligned[] = {false, true, true, true, true, true, false, false};
  std::vector<std::vector<std::string>> table;
  std::vector<int64_t> medians;
  for (const DayStats& d : q.days) {
    medians.push_back(d.median);
    // Only the median and p95 of a partial day carry the mark. It is added before the widths are
    // measured, so the columns still line up.
    const std::string mark = d.partial ? "~" : "";
    table.push_back({formatIsoDate(d.day), std::to_string(d.runs), formatDuration(d.min),
                     formatDuration(d.median) + mark, formatDuration(d.p95) + mark,
                     formatDuration(d.max), rowsText(d.rowsMin, d.rowsMax),
                     std::to_string(d.resultChanges)});
  }
  std::vector<size_t> width(head.size());
  for (size_t c = 0; c < head.size(); ++c) {
    width[c] = columns(head[c]);
    for (const std::vector<std::string>& row : table)
      width[c] = std::max(width[c], columns(row[c]));
  }
  const auto tableLine = [&](const std::vector<std::string>& cells, bool colourChanges) {
    std::string text;
    for (size_t c = 0; c < cells.size(); ++c) {
      text += "  ";
      const bool last = c + 1 == cells.size();
      // The last column is not padded, which keeps trailing spaces off the lines.
      std::string cell = rightAligned[c] ? padLeft(cells[c], width[c])
                         : last          ? cells[c]
                                         : padRight(cells[c], width[c]);
      // Painting comes after padding because columns() would count the escape codes as visible
      // characters. The heading line passes false, as its last cell is never "0" and would
      // otherwise turn yellow.
      if (last && colourChanges && cells[c] != "0") cell = paint(yellow, cell);
      text += cell;
    }
    return text + '\n';
  };
  out += tableLine(head, false);
  for (const std::vector<std::string>& row : table) out += tableLine(row, true);
  // Has one cell per table row, in the same order.
  out += "  daily median  " + sparkline(medians) + '\n';

  if (q.last.present) {
    out += "  last run " + formatDuration(q.last.nanoseconds) + " at " + printable(q.last.start()) +
           ": ";
    // An absent run becomes nullopt, so comparison() prints its "no run before" text rather than
    // measuring against a meaningless duration.
    const std::optional<int64_t> before =
        q.beforeLast.present ? std::optional<int64_t>(q.beforeLast.nanoseconds) : std::nullopt;
    out += comparison(paint, q.last.nanoseconds, before, "the run before", "no run before");
    out += ", " + comparison(paint, q.last.nanoseconds, q.median7, "the 7-day median",
                             "no runs in the 7 days before");
    out += ", " + comparison(paint, q.last.nanoseconds, q.median30, "the 30-day median",
                             "no runs in the 30 days before");
    out += '\n';
  }

  if (q.changeCount == 0) {
    out += "  result unchanged\n";
  } else {
    out += "  result changes (" + std::to_string(q.changeCount) + "):\n";
    // changeCount covers all changes while changes may hold fewer: a count of 25 with 20 listed
    // prints "5 earlier changes not shown".
    const int64_t hidden = q.changeCount - static_cast<int64_t>(q.changes.size());
    if (hidden > 0) out += "    " + std::to_string(hidden) + " earlier changes not shown\n";
    for (const ResultChange& c : q.changes) {
      std::string line = "    ";
      appendRun(line, c.before);
      line += "  ->  ";
      appendRun(line, c.after);
      // The line feed stays outside the paint, so the colour is reset before the line ends.
      out += paint(yellow, line) + '\n';
    }
  }
}

}  // namespace

// Scales the values between their own minimum and maximum, so the bars show shape and not absolute
// size. For 10, 20, 30 the shares are 0, 0.5 and 1, which pick cells 0, 4 and 7: "▁▅█".
std::string sparkline(const std::vector<int64_t>& values) {
  static constexpr const char* cells[] = {"▁", "▂", "▃", "▄", "▅", "▆", "▇", "█"};
  if (values.empty()) return "";
  int64_t lo = values.front(), hi = values.front();
  for (int64_t v : values) {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  std::string out;
  for (int64_t v : values) {
    // Equal values would divide zero by zero, so a flat series, or a single day, takes the lowest
    // cell. Converting to double before subtracting avoids integer overflow.
    const double share = hi == lo ? 0.0
                                  : (static_cast<double>(v) - static_cast<double>(lo)) /
                                        (static_cast<double>(hi) - static_cast<double>(lo));
    // Adding 0.5 makes the truncating cast round to the nearest cell; a share of 1 gives 7.5 and
    // so index 7, the last one.
    out += cells[static_cast<int>(share * 7.0 + 0.5)];
  }
  return out;
}

std::string rowsText(int64_t min, int64_t max) {
  if (min == max) return std::to_string(min);
  // The dash is three bytes but one column, which is why table widths are measured with columns()
  // and not size().
  return std::to_string(min) + "\xE2\x80\x93" + std::to_string(max);  // en dash
}

std::string renderTerminalView(const std::vector<QueryHistory>& queries, bool colour) {
  const Painter paint(colour);
  if (queries.empty()) return "No run records found.\n";
  std::string out;
  for (size_t i = 0; i < queries.size(); ++i) {
    // The blank line goes between queries only, not before the first or after the last.
    if (i > 0) out += '\n';
    appendQuery(out, queries[i], paint);
  }
  return out;
}

}  // namespace rowprobe::history
