// The output forms over a small known history: the terminal view, the Prometheus file, check
// mode's states, the exports, the replaced output file, the warning lines and the options.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "history/check_mode.h"
#include "history/file_discovery.h"
#include "history/options.h"
#include "history/output_file.h"
#include "history/problem_log.h"
#include "history/prometheus_text.h"
#include "history/run_export.h"
#include "history/statistics_reader.h"
#include "history/terminal_view.h"
#include "history/watchdog.h"
#include "history_fixture.h"
#include "support/harness.h"

namespace rowprobe::history {
namespace {

using history::testing::Feeder;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

// Two queries: one over three days with a result change and a slower last run, one with a
// single run on a server whose name needs escaping everywhere.
std::vector<QueryHistory> sample() {
  HistoryBuilder builder(false);
  Feeder feed(builder);
  // The three days give lower-rank medians of 4ms, 5ms and 8ms. The four runs before the last sort
  // to 4, 5, 5.5 and 6ms, whose median the tests expect as 5ms. Changing any duration here moves
  // expected numbers in the terminal, Prometheus and check tests together.
  feed.add("2026-03-01T10:00:00Z", 4'000'000, 17);
  feed.add("2026-03-01T11:00:00Z", 6'000'000, 17);
  builder.endFile();
  feed.add("2026-03-02T10:00:00Z", 5'000'000, 17);
  // The result changes inside one day and the row count goes from 17 to 18, so this day must show
  // both a row range and a change count of 1. The next day repeats the new hash, so the last run
  // counts as unchanged.
  feed.add("2026-03-02T11:00:00Z", 5'500'000, 18, "Res2aaaaaaa");
  builder.endFile();
  feed.add("2026-03-04T10:00:00Z", 8'000'000, 18, "Res2aaaaaaa");
  builder.endFile();
  // A second end with no record since the first stands for a file that gave no runs. The expected
  // views show that it adds neither a day nor a run.
  builder.endFile();
  feed.probe("sales");
  // The server name holds a double quote, a backslash and a newline, and the query starts with a
  // terminal escape sequence. Each output form has its own escaping rules, so the same name is
  // expected in a different spelling in each test below.
  feed.use("db\"1\\\nx", "sales", "\x1b[2J  SELECT 1");
  // Noon at +01:00 is 11:00Z, one hour after the last run of the other query. The offset checks
  // that epoch times are converted while the displayed start time keeps its original text.
  feed.add("2026-03-04T12:00:00+01:00", 1'500'000'000, 1, "Res3aaaaaaa", "Qry2aaaaaaa");
  return builder.finish();
}

TEST(TerminalView, ShowsEachQueryInFull) {
  // The percentages come from the 8ms last run: 8/5.5 is 1.4545, hence +45.5%, and 8/5 is 1.6,
  // hence +60.0%. The daily medians 4, 5 and 8 put 5 a quarter of the way up, which is the third
  // of eight blocks. Column widths are worked out per query, so the two tables differ. Literals
  // are split after a hex escape where a digit follows, because the escape would otherwise take in
  // that digit.
  const std::string expected =
      "Qry1aaaaaaa  SELECT price FROM items \xE2\x80\xA6\n"
      "  probe orders, server 127.0.0.1, database shop, 2026-03-01 to 2026-03-04, 5 runs\n"
      "  date        runs  min  median    p95    max  rows   result changes\n"
      "  2026-03-01     2  4ms     4ms    6ms    6ms  17     0\n"
      "  2026-03-02     2  5ms     5ms  5.5ms  5.5ms  17\xE2\x80\x93"
      "18  1\n"
      "  2026-03-04     1  8ms     8ms    8ms    8ms  18     0\n"
      "  daily median  \xE2\x96\x81\xE2\x96\x83\xE2\x96\x88\n"
      "  last run 8ms at 2026-03-04T10:00:00Z: +45.5% against the run before (5.5ms), +60.0% "
      "against the 7-day median (5ms), +60.0% against the 30-day median (5ms)\n"
      "  result changes (1):\n"
      "    2026-03-02T10:00:00Z  Res1aaaaaaa  17 rows  ->  2026-03-02T11:00:00Z  Res2aaaaaaa  "
      "18 rows\n"
      "\n"
      "Qry2aaaaaaa  \\x1b[2J  SELECT 1\n"
      "  probe sales, server db\"1\\\\x0ax, database sales, 2026-03-04, 1 run\n"
      "  date        runs   min  median   p95   max  rows  result changes\n"
      "  2026-03-04     1  1.5s    1.5s  1.5s  1.5s  1     0\n"
      "  daily median  \xE2\x96\x81\n"
      "  last run 1.5s at 2026-03-04T12:00:00+01:00: no run before, no runs in the 7 days before, "
      "no runs in the 30 days before\n"
      "  result unchanged\n";
  EXPECT_EQ(renderTerminalView(sample(), false), expected);
  // The colour codes written by the view itself are real escape bytes, bold for the hash and red
  // for a slowdown, while those that arrive in the query text stay escaped as in the plain view.
  const std::string coloured = renderTerminalView(sample(), true);
  EXPECT_NE(coloured.find("\x1b[1mQry1aaaaaaa\x1b[0m"), std::string::npos);
  EXPECT_NE(coloured.find("\x1b[31m+45.5%\x1b[0m"), std::string::npos);
  // An empty history still yields a sentence, so a user can tell it from output that was lost.
  EXPECT_EQ(renderTerminalView({}, false), "No run records found.\n");
}

// Every column as wide as its widest value: long durations and row ranges never touch, and
// bidirectional controls in a query are shown escaped, not obeyed.
TEST(TerminalView, WideValuesStayApartAndTextCannotReorderTheLine) {
  HistoryBuilder builder(false);
  Feeder feed(builder);
  // The three bytes are U+202E, the right-to-left override. It is valid UTF-8 and no ASCII
  // control, so a filter that looked for control bytes below 0x20 alone would let it through.
  feed.use("127.0.0.1", "shop", "SELECT '\xE2\x80\xAE' AS x");
  feed.add("2026-03-01T10:00:00Z", 2'000, 1'000'000'000);
  // 3,723 seconds are 1h, 2m and 3s, and the extra nanosecond forces all nine decimals, giving a
  // 16-character duration. The row count falls from a thousand million to 1, yet the range is
  // written smallest first.
  feed.add("2026-03-01T11:00:00Z", 3'723'000'000'001, 1);
  const std::string text = renderTerminalView(builder.finish(), false);
  EXPECT_NE(text.find("Qry1aaaaaaa  SELECT '\\xe2\\x80\\xae' AS x\n"), std::string::npos) << text;
  // Padding counts characters, not bytes: the micro sign takes two bytes and the dash three, but
  // each fills one column. The 2µs under the six-wide median heading therefore gets three spaces
  // of padding plus the two that separate columns. With two runs the median is the lower value and
  // p95 the upper.
  EXPECT_NE(text.find("\n  date        runs  min  median               p95               max  "
                      "rows          result changes\n"
                      "  2026-03-01     2  2\xC2\xB5s     2\xC2\xB5s  1h2m3.000000001s  "
                      "1h2m3.000000001s  1\xE2\x80\x93"
                      "1000000000  0\n"),
            std::string::npos)
      << text;
}

TEST(TerminalView, SparklineScalesFromMinToMax) {
  // With no values there is nothing to draw, and with equal values the span is zero, so each one
  // gets the lowest block instead of a division by that span. Otherwise the smallest value takes
  // the first block and the largest the eighth, so 0 to 7 uses each block once.
  EXPECT_EQ(sparkline({}), "");
  EXPECT_EQ(sparkline({5, 5}), "\xE2\x96\x81\xE2\x96\x81");
  EXPECT_EQ(sparkline({0, 1, 2, 3, 4, 5, 6, 7}), "▁▂▃▄▅▆▇█");
  EXPECT_EQ(sparkline({10, 1000, 10}), "▁█▁");
  // Equal bounds collapse to one number; different ones are joined by an en dash.
  EXPECT_EQ(rowsText(3, 3), "3");
  EXPECT_EQ(rowsText(3, 5),
            "3\xE2\x80\x93"
            "5");
}

TEST(Prometheus, GaugesWithEscapedLabelsAndNoTimestamps) {
  // The probe list is passed apart from the histories, so a probe that has never run can still be
  // reported with a series count of 0.
  const std::string text = renderPrometheus(sample(), {"never", "orders", "sales"});
  // Inside a label value the text format needs a quote, a backslash and a newline each written
  // with a leading backslash. The raw newline thus becomes a backslash and the letter n, where the
  // terminal view writes \x0a.
  const std::string labels2 =
      "{probe=\"sales\",query_hash=\"Qry2aaaaaaa\",server=\"db\\\"1\\\\\\nx\",database=\"sales\"}";
  const std::string labels1 =
      "{probe=\"orders\",query_hash=\"Qry1aaaaaaa\",server=\"127.0.0.1\",database=\"shop\"}";
  // Durations are in seconds, so the 5ms median reads 0.005 and the 8ms run 0.008. The
  // result_changed gauge compares the last run with the one before it, so it is 0 here although
  // the history holds one change.
  const std::string expectedLines[] = {
      "# TYPE rowprobe_last_run_duration_seconds gauge\n",
      "rowprobe_median_7d_duration_seconds" + labels1 + " 0.005\n",
      "rowprobe_probe_series{probe=\"never\"} 0\n",
      "rowprobe_probe_series{probe=\"orders\"} 1\n",
      "rowprobe_probe_last_run_start_time_seconds{probe=\"orders\"} 1772618400\n",
      "rowprobe_last_run_duration_seconds" + labels1 + " 0.008\n",
      "rowprobe_last_run_duration_seconds" + labels2 + " 1.5\n",
      "rowprobe_last_run_rows" + labels1 + " 18\n",
      "rowprobe_last_run_start_time_seconds" + labels1 + " 1772618400\n",
      "rowprobe_last_run_start_time_seconds" + labels2 + " 1772622000\n",
      "rowprobe_last_run_result_changed" + labels1 + " 0\n",
      "rowprobe_runs" + labels1 + " 5\n",
  };
  for (const std::string& line : expectedLines)
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  // Every sample line: name, labels, one value and nothing after it (no timestamp).
  size_t samples = 0, helps = 0;
  // Walks the text line by line and relies on each line, the last one included, ending in a
  // newline.
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.starts_with("# HELP ")) ++helps;
    if (line.starts_with("#")) continue;
    ++samples;
    // Searching from the end finds the brace that closes the labels even if a label value contains
    // the same two characters. What follows must be the value alone, and a space in it would mean
    // that a timestamp was added.
    const std::string value = line.substr(line.rfind("} ") + 2);
    EXPECT_EQ(value.find(' '), std::string::npos) << line;
  }
  // Eight metrics have a help line: six per series and two per probe. The first query fills all
  // six, and the second has five because it lacks a median, which makes the 11 series samples.
  EXPECT_EQ(helps, 8u);
  EXPECT_EQ(samples, 16u);  // 11 of the series, 3 probe counts, 2 probe start times
  // The second query has no run before its last, so there is nothing to take a median of. The
  // sample is left out; a 0 would read as a real and very fast median. The same goes for the start
  // time of the probe that never ran.
  EXPECT_EQ(text.find("rowprobe_median_7d_duration_seconds" + labels2), std::string::npos);
  EXPECT_EQ(text.find("rowprobe_probe_last_run_start_time_seconds{probe=\"never\"}"),
            std::string::npos);

  // promtool, when installed, must accept the file as it is written.
  if (std::system("command -v promtool >/dev/null 2>&1") == 0) {
    TempDir dir;
    writeFile(dir.file("m.prom"), text);
    // The tool reads the metrics from standard input, and its complaints are merged into standard
    // output so that they show up in the test log.
    const std::string command = "promtool check metrics < " + dir.file("m.prom") + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << text;
  }
}

// Check mode's answer for the sample at a fixed time: two probes, "orders" (last run 8ms at
// 10:00Z, result unchanged) and "sales" (1.5s at 11:00Z), and "never", which has no record.
CheckOutcome check(const CheckOptions& options, std::vector<std::string> probes = {},
                   std::vector<std::string> unreadable = {}) {
  // Built on the first call and shared by the later ones, which is sound because it is const and
  // each caller changes only the options, probes or unreadable paths.
  static const std::vector<QueryHistory> queries = sample();
  // Passing the time in keeps the ages fixed whatever the real clock says: 7200s since the last
  // run of orders and 3600s since that of sales.
  const int64_t noon = 1772625600;  // 2026-03-04T12:00:00Z
  return runCheck({queries, probes, unreadable, noon}, options);
}

TEST(CheckMode, FirstLineSummarisesThenOneLinePerProbe) {
  CheckOptions options;
  options.warn = 1'000'000'000;
  options.crit = 2'000'000'000;
  // With limits of 1s and 2s, 8ms is ok and 1.5s is a warning. The missing probe is unknown, and
  // the overall state shows that a warning outranks it.
  const CheckOutcome outcome = check(options, {"never", "orders", "sales"});
  EXPECT_EQ(outcome.state, CheckState::Warning);
  // After the bar come the performance figures, as value;warn;crit;min. Limits that are not set
  // leave their fields empty but keep the semicolons, so the minimum of 0 stays in its place. The
  // probe without records has a status line but no figures.
  EXPECT_EQ(outcome.text,
            "WARNING: 3 probes: 1 warning, 1 unknown, 1 ok | 'orders time'=0.008s;1;2;0 "
            "'orders rows'=18;;;0 'orders age'=7200s;;;0 'sales time'=1.5s;1;2;0 "
            "'sales rows'=1;;;0 'sales age'=3600s;;;0\n"
            "UNKNOWN: never: no run records\n"
            "OK: orders: Qry1aaaaaaa on 127.0.0.1/shop: last run 8ms at 2026-03-04T10:00:00Z, "
            "18 rows, result unchanged\n"
            "WARNING: sales: Qry2aaaaaaa on db\"1\\\\x0ax/sales: last run 1.5s above 1s at "
            "2026-03-04T12:00:00+01:00, 1 row, result unchanged\n");
}

TEST(CheckMode, StatesFromThresholdsChangesAndAge) {
  struct Case {
    std::optional<int64_t> warn, crit, maxAge;
    CheckState state;
  };
  // Each case is decided by the worst probe. A 1s warning limit is passed by the 1.5s run alone.
  // With 1ms and 1s, the 8ms run is a warning and the 1.5s run critical, so the whole is critical.
  // A limit has to be exceeded, not just reached, for durations and ages alike.
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, CheckState::Ok},
      {1'000'000'000, std::nullopt, std::nullopt, CheckState::Warning},
      {1'000'000, 1'000'000'000, std::nullopt, CheckState::Critical},
      {std::nullopt, 1'500'000'000, std::nullopt, CheckState::Ok},  // not above
      // The older probe's last run is two hours old: stale under 1h59m59s, not under 2h.
      {std::nullopt, std::nullopt, 7'199'000'000'000, CheckState::Critical},
      {std::nullopt, std::nullopt, 7'200'000'000'000, CheckState::Ok},
  };
  for (const Case& c : cases) {
    CheckOptions options;
    options.warn = c.warn;
    options.crit = c.crit;
    options.maxAge = c.maxAge;
    const CheckOutcome outcome = check(options);
    EXPECT_EQ(outcome.state, c.state) << outcome.text;
    // The first word has to agree with the returned state, since a person reads the text while the
    // monitoring system goes by the state.
    EXPECT_TRUE(outcome.text.starts_with(std::string(stateWord(c.state)) + ": ")) << outcome.text;
  }
  CheckOptions stale;
  // One hour is 3600s: orders, 7200s old, is stale, while sales is exactly 3600s old and so is
  // not. The message names the last start and the limit before the usual details.
  stale.maxAge = 3'600'000'000'000;
  EXPECT_NE(check(stale).text.find("\nCRITICAL: orders: no run since 2026-03-04T10:00:00Z (more "
                                   "than 1h0m0s ago); Qry1aaaaaaa on "),
            std::string::npos)
      << check(stale).text;

  // A changed last result, judged by the action asked for; times as plain decimals.
  HistoryBuilder builder(false);
  Feeder feed(builder);
  // Both runs take 7µs, far below the 500µs limit set in the loop, so the result change alone
  // decides the state.
  feed.add("2026-03-01T10:00:00Z", 7'000, 1, "Res1aaaaaaa");
  feed.add("2026-03-01T11:00:00Z", 7'000, 2, "Res2aaaaaaa");
  const std::vector<QueryHistory> changed = builder.finish();
  const std::pair<ChangeAction, CheckState> actions[] = {{ChangeAction::Warn, CheckState::Warning},
                                                         {ChangeAction::Crit, CheckState::Critical},
                                                         {ChangeAction::Ignore, CheckState::Ok}};
  for (const auto& [action, state] : actions) {
    CheckOptions options;
    options.resultChange = action;
    options.warn = 500'000;
    // The clock is set to 12:00Z on the same day, an hour after the last run. No age limit is set,
    // so age plays no part in the state.
    const CheckOutcome outcome = runCheck({changed, {}, {}, 1772366400}, options);
    EXPECT_EQ(outcome.state, state);
    EXPECT_NE(outcome.text.find("result changed from Res1aaaaaaa to Res2aaaaaaa"),
              std::string::npos);
    // Small values are easily printed as 7e-06 by default number formatting, so the figures are
    // compared as text. The gap between 0.0005 and the 0 is the critical limit, which is not set.
    EXPECT_NE(outcome.text.find(" | 'orders time'=0.000007s;0.0005;;0 'orders rows'=2;;;0 "),
              std::string::npos)
        << outcome.text;
  }

  // Having nothing to judge is unknown, not ok, so a wrong path cannot pass for a healthy probe.
  const CheckOutcome nothing = runCheck({{}, {}, {}, 0}, CheckOptions());
  EXPECT_EQ(nothing.state, CheckState::Unknown);
  EXPECT_EQ(nothing.text, "UNKNOWN: no run records found\n");
  // Unreadable files are unknown, but a critical probe still outranks them.
  CheckOptions strict;
  // A limit of one nanosecond is exceeded by both probes, which makes them critical without
  // further data.
  strict.crit = 1;
  EXPECT_EQ(check(CheckOptions(), {}, {"open x: Permission denied"}).state, CheckState::Unknown);
  const CheckOutcome both = check(strict, {}, {"open x: Permission denied"});
  EXPECT_EQ(both.state, CheckState::Critical);
  // Unreadable paths are counted apart from the probes. The probe list is empty here, so the count
  // of 2 comes from the histories themselves.
  EXPECT_TRUE(both.text.starts_with("CRITICAL: 2 probes: 2 critical, 1 path unreadable | "))
      << both.text;
  EXPECT_NE(both.text.find("\nUNKNOWN: cannot read open x: Permission denied\n"),
            std::string::npos);
}

TEST(CheckMode, PlainDecimalsAndSafeLabels) {
  // Trailing zeros and a bare decimal point are dropped, and the sign is kept below one second.
  // The largest value needs 19 digits, more than a double can hold, so it comes out exact only by
  // integer arithmetic.
  const std::pair<int64_t, const char*> seconds[] = {{0, "0"},
                                                     {7'000, "0.000007"},
                                                     {1, "0.000000001"},
                                                     {1'500'000'000, "1.5"},
                                                     {2'000'000'000, "2"},
                                                     {-250'000'000, "-0.25"},
                                                     {INT64_MAX, "9223372036.854775807"}};
  for (const auto& [nanoseconds, text] : seconds) EXPECT_EQ(plainSeconds(nanoseconds), text);
  // The label is wrapped in single quotes and followed by an equals sign, so those two characters
  // inside it would end it early and are replaced by underscores. Spaces may stay because of the
  // quotes.
  EXPECT_EQ(perfLabel("it's a=b time"), "'it_s a_b time'");
  EXPECT_EQ(perfLabel("\x1b[2J"), "'\\x1b[2J'");
}

TEST(Options, ValidCombinations) {
  // Mixes both spellings, a separate value and one after an equals sign. The double dash ends the
  // options, so --odd-name after it is taken as a path, and paths keep the order they were given
  // in.
  Result<Options> o = parseOptions({"--since", "2026-03-01", "--until=2026-03-31", "--query", "Ab",
                                    "--check", "--warn", "1500ms", "--crit=2s", "--result-change",
                                    "crit", "dir", "--", "--odd-name"});
  ASSERT_TRUE(o.ok()) << o.status().text();
  EXPECT_EQ(o->form, OutputForm::Check);
  EXPECT_EQ(*o->filter.since, daysFromCivil(2026, 3, 1));
  EXPECT_EQ(*o->filter.until, daysFromCivil(2026, 3, 31));
  EXPECT_EQ(o->filter.queryPrefix, "Ab");
  EXPECT_EQ(*o->check.warn, 1'500'000'000);
  EXPECT_EQ(*o->check.crit, 2'000'000'000);
  EXPECT_EQ(o->check.resultChange, ChangeAction::Crit);
  EXPECT_EQ(o->paths, (std::vector<std::string>{"dir", "--odd-name"}));

  struct Duration {
    const char* text;
    int64_t nanoseconds;
  };
  // Units can be chained and can carry a fraction: 1m30s is 60 plus 30 seconds, and 1.5µs is
  // 1,500ns. Both us and the micro sign are accepted.
  const Duration durations[] = {{"1m30s", 90'000'000'000}, {"0.1s", 100'000'000},
                                {"250us", 250'000},        {"2h", 7'200'000'000'000},
                                {"1.5\xC2\xB5s", 1'500},   {"999999ns", 999'999}};
  for (const Duration& d : durations) {
    Result<int64_t> parsed = parseDurationOption(d.text);
    ASSERT_TRUE(parsed.ok()) << d.text;
    EXPECT_EQ(*parsed, d.nanoseconds) << d.text;
  }
  EXPECT_EQ(parseOptions({"--format", "prometheus", "--output", "m.prom"})->form,
            OutputForm::Prometheus);
  EXPECT_TRUE(parseOptions({"--format", "prometheus"})->output.empty());  // for a Pushgateway
  // The page path lands in the same field as --output, which is why giving both is refused in the
  // test of bad combinations.
  EXPECT_EQ(parseOptions({"--html", "page.html"})->output, "page.html");
  EXPECT_EQ(parseOptions({"--format", "text"})->form, OutputForm::Text);
  EXPECT_TRUE(parseOptions({"--version"})->version);
  EXPECT_TRUE(parseOptions({"-V"})->version);
  EXPECT_TRUE(parseOptions({"-h"})->help);
  // The plugin convention's short names, the age limit and the time-out.
  Result<Options> plugin =
      parseOptions({"--check", "-w", "0s", "-c", "0s", "--max-age=45m", "-t", "10"});
  ASSERT_TRUE(plugin.ok()) << plugin.status().text();
  // Zero is a valid limit, distinct from one that is not set, and equal limits are accepted. Only
  // a warning limit above the critical one is an error.
  EXPECT_EQ(*plugin->check.warn, 0);
  EXPECT_EQ(*plugin->check.crit, 0);
  // 45 minutes are 2,700 seconds, held in nanoseconds, whereas the time-out on the next line is a
  // bare number of whole seconds.
  EXPECT_EQ(*plugin->check.maxAge, 2'700'000'000'000);
  EXPECT_EQ(*plugin->check.timeoutSeconds, 10);
}

// The help lists every output form of the table by the option that picks it, and the parser
// takes each form's name.
TEST(Options, HelpAndParserFollowTheTableOfForms) {
  for (const FormRow& row : outputForms()) {
    SCOPED_TRACE(std::string(row.name));
    // The line break and indent before the choice and the space after it pin the match to the
    // start of an entry, so a mention elsewhere in the help does not count.
    EXPECT_NE(usageText.find("\n  " + std::string(row.choice) + " "), std::string::npos);
    // Compares addresses: the lookup has to return the table's own row, not an equal copy.
    EXPECT_EQ(&formRow(row.form), &row);
    // Forms picked by an option of their own are skipped, as their names are not values of
    // --format.
    if (row.choice.starts_with("--format ")) {
      Result<Options> o = parseOptions({"--format", std::string(row.name)});
      ASSERT_TRUE(o.ok()) << o.status().text();
      EXPECT_EQ(o->form, row.form);
    }
  }
}

// The check's time-out ends the process with UNKNOWN; an answer begun in time is left alone.
TEST(WatchdogDeathTest, EndsACheckThatTakesTooLong) {
  // The block runs in a child process, so its exit does not end the test run. The sleep is far
  // longer than the one-second limit: if the watchdog did not act, the block would run to its end
  // and the check would fail. Status 3 is what monitoring plugins return for unknown.
  EXPECT_EXIT(
      {
        Watchdog watchdog;
        watchdog.start(1);
        std::this_thread::sleep_for(std::chrono::seconds(10));
      },
      ::testing::ExitedWithCode(3), "");
  Watchdog watchdog;
  watchdog.start(1);
  // Announces that the answer has begun, and true means that the limit had not struck first. The
  // sleep then runs past the one-second limit, so a watchdog still armed would end the whole test
  // process here.
  EXPECT_TRUE(watchdog.finishing());
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  SUCCEED();  // still here
}

TEST(Options, BadCombinationsAreUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
    int exitStatus;
  };
  // The status follows from whether --check is among the arguments. A monitoring system reads 2 as
  // critical and 3 as unknown, so a mistyped check must give 3, while the other forms use the
  // customary 2. It holds even where --check comes after the conflicting option.
  const Case cases[] = {
      {{"--frobnicate"}, "unknown option --frobnicate", 2},
      {{"--since"}, "--since needs a value", 2},
      {{"--since", "2026-02-30"}, "no such day", 2},
      {{"--since", "2026-03-02", "--until", "2026-03-01"}, "--since is after --until", 2},
      {{"--format", "xml"}, "not one of text, json, csv, prometheus", 2},
      {{"--format", "json", "--check"}, "exclude each other", 3},
      {{"--warn", "1s"}, "--warn needs --check", 2},
      {{"--check", "--warn", "fast"}, "not a duration", 3},
      {{"--check", "--result-change", "maybe"}, "not one of warn, crit, ignore", 3},
      {{"--check", "--output", "x"}, "--output needs --format json, csv or prometheus", 3},
      {{"--output", "x"}, "--output needs --format", 2},
      {{"--check", "--warn", "-1s"}, "is negative", 3},
      {{"--check", "--crit=-0.5s"}, "is negative", 3},
      {{"--check", "-w", "2s", "-c", "1s"}, "--warn is above --crit", 3},
      {{"--check", "--max-age", "soon"}, "not a duration", 3},
      {{"--max-age", "1h"}, "--max-age needs --check", 2},
      {{"--check", "-t", "0"}, "not a whole number of seconds", 3},
      {{"--check", "--timeout", "1.5"}, "not a whole number of seconds", 3},
      {{"-t", "5"}, "--timeout needs --check", 2},
      {{"--version=1"}, "takes no value", 2},
      {{"--html", "a.html", "--output", "b"}, "drop --output", 2},
  };
  for (const Case& c : cases) {
    Result<Options> o = parseOptions(c.args);
    ASSERT_FALSE(o.ok()) << c.args[0];
    EXPECT_NE(o.status().text().find(c.message), std::string::npos) << o.status().text();
    // Takes the raw arguments, because a failed parse leaves no options to ask for the form.
    EXPECT_EQ(usageExitStatus(c.args), c.exitStatus) << c.args[0];
  }
}

TEST(RunExport, JsonAndCsvCarryEveryField) {
  HeaderBlock header;
  header.server = "db,1";
  // The part from the question mark on holds connection parameters, and both expected exports
  // carry just shop.
  header.database = "shop?tls=1";
  header.query = "SELECT \"a\"\n</script>";
  header.generation = 1;
  RunRecord r;
  r.queryHash = "Qry1aaaaaaa";
  r.resultHash = "Res1aaaaaaa";
  r.startText = "2026-03-01T10:00:00Z";
  r.endText = "2026-03-01T10:00:01Z";
  // The run lasts 1.5s although its start and end are one second apart: the exporter has to pass
  // on each recorded field and not work one out from the others.
  r.nanoseconds = 1'500'000'000;
  r.executionTime = "1.5s";
  r.rows = 17;
  r.level = "READ UNCOMMITTED";
  r.line = 12;
  TempDir dir;
  for (OutputForm format : {OutputForm::Json, OutputForm::Csv}) {
    const std::string path = dir.file(format == OutputForm::Json ? "runs.jsonl" : "runs.csv");
    Result<std::unique_ptr<Output>> out = Output::open(path);
    ASSERT_TRUE(out.ok());
    {
      // The exporter writes through a reference to the output, so the inner scope ends it before
      // the output is committed.
      RunExporter exporter(format, **out);
      exporter.add(&header, r, "dir/rowprobe_Qry1aaaaaaa_20260301.csv", "dir");
      // A record without a header still gets a full row: server, database and query are empty, and
      // the columns stay in place. The probe name has quotes and a comma to exercise both kinds of
      // escaping.
      exporter.add(nullptr, r, "headless.csv", "a \"b\",c");
    }
    ASSERT_TRUE((*out)->commit().ok());
    const std::string text = readFile(path);
    if (format == OutputForm::Json) {
      EXPECT_EQ(text,
                "{\"probe\":\"dir\",\"query_hash\":\"Qry1aaaaaaa\",\"server\":\"db,1\","
                "\"database\":\"shop\","
                "\"query\":\"SELECT \\\"a\\\"\\n\\u003c/script\\u003e\",\"start_time\":"
                "\"2026-03-01T10:00:00Z\",\"end_time\":\"2026-03-01T10:00:01Z\","
                "\"execution_time_ns\":1500000000,\"execution_time\":\"1.5s\",\"rows\":17,"
                "\"result_hash\":\"Res1aaaaaaa\",\"level\":\"READ UNCOMMITTED\",\"file\":"
                "\"dir/rowprobe_Qry1aaaaaaa_20260301.csv\",\"line\":12}\n"
                "{\"probe\":\"a "
                "\\\"b\\\",c\",\"query_hash\":\"Qry1aaaaaaa\",\"server\":\"\",\"database\":\"\","
                "\"query\":\"\","
                "\"start_time\":\"2026-03-01T10:00:00Z\",\"end_time\":\"2026-03-01T10:00:01Z\","
                "\"execution_time_ns\":1500000000,\"execution_time\":\"1.5s\",\"rows\":17,"
                "\"result_hash\":\"Res1aaaaaaa\",\"level\":\"READ UNCOMMITTED\",\"file\":"
                "\"headless.csv\",\"line\":12}\n");
    } else {
      // Fields with a comma, a quote or a line break are quoted and inner quotes doubled, while
      // the newline stays raw inside the quotes. One record can therefore span two lines, and a
      // reader must parse the quotes instead of splitting on newlines.
      EXPECT_EQ(
          text,
          "probe,query_hash,server,database,query,start_time,end_time,execution_time_ns,"
          "execution_time,rows,result_hash,level,file,line\n"
          "dir,Qry1aaaaaaa,\"db,1\",shop,\"SELECT \"\"a\"\"\n</script>\",2026-03-01T10:00:00Z,"
          "2026-03-01T10:00:01Z,1500000000,1.5s,17,Res1aaaaaaa,READ UNCOMMITTED,"
          "dir/rowprobe_Qry1aaaaaaa_20260301.csv,12\n"
          "\"a "
          "\"\"b\"\",c\",Qry1aaaaaaa,,,,2026-03-01T10:00:00Z,2026-03-01T10:00:01Z,1500000000,1.5s,"
          "17,"
          "Res1aaaaaaa,READ UNCOMMITTED,headless.csv,12\n");
    }
  }
}

TEST(OutputFile, ReplacedWholeAndReadableByOthersWhateverTheUmask) {
  TempDir dir;
  const std::string path = dir.file("m.prom");
  writeFile(path, "old content\n");
  // A mask of 077 would turn an ordinary new file into 0600, which a collector under another
  // account could not read. The mask belongs to the whole process, so it is put back right after
  // the open.
  const mode_t saved = umask(077);
  Result<std::unique_ptr<Output>> out = Output::open(path);
  umask(saved);
  ASSERT_TRUE(out.ok());
  (*out)->write("new ");
  EXPECT_EQ(readFile(path), "old content\n");  // untouched until the rename
  (*out)->write("content\n");
  ASSERT_TRUE((*out)->commit().ok());
  EXPECT_EQ(readFile(path), "new content\n");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_NE(access((path + ".tmp").c_str(), F_OK), 0);

  // A file that could not be finished leaves the old one and no temporary file behind.
  { Result<std::unique_ptr<Output>> dropped = Output::open(path); }
  // The output above was destroyed without a commit, so nothing may have replaced the file.
  EXPECT_EQ(readFile(path), "new content\n");
  EXPECT_NE(access((path + ".tmp").c_str(), F_OK), 0);
  // A link planted at a temporary name is not followed: the writer takes a name of its own.
  ASSERT_EQ(symlink(dir.file("elsewhere").c_str(), (path + ".tmp").c_str()), 0);
  Result<std::unique_ptr<Output>> beside = Output::open(path);
  ASSERT_TRUE(beside.ok());
  (*beside)->write("third\n");
  ASSERT_TRUE((*beside)->commit().ok());
  EXPECT_EQ(readFile(path), "third\n");
  // The link points to a file that does not exist, and opening through it for writing would have
  // created that file. Its absence shows that the link was not followed.
  EXPECT_NE(access(dir.file("elsewhere").c_str(), F_OK), 0);
}

// Two writers of one file at once (two timers, a timer and a person): each has a temporary
// of its own, so the file is only ever the old one or one writer's whole text.
TEST(OutputFile, TwoWritersAtOnceEachReplaceTheFileWhole) {
  TempDir dir;
  const std::string path = dir.file("runs.json");
  writeFile(path, "old\n");
  Result<std::unique_ptr<Output>> first = Output::open(path);
  Result<std::unique_ptr<Output>> second = Output::open(path);
  ASSERT_TRUE(first.ok() && second.ok());
  // Different letters and lengths make a mixture or a leftover tail visible in a plain comparison.
  const std::string a(200'000, 'a'), b(100'000, 'b');
  (*first)->write(a);
  (*second)->write(b);
  EXPECT_EQ(readFile(path), "old\n");
  // Commits in the reverse order of opening. Each rename replaces the whole file, so the last to
  // commit wins, whoever opened first.
  ASSERT_TRUE((*second)->commit().ok());
  EXPECT_EQ(readFile(path), b);
  ASSERT_TRUE((*first)->commit().ok());
  EXPECT_EQ(readFile(path), a);
  // The directory listing also proves that neither writer left its temporary file behind.
  EXPECT_EQ(testing_support::listDir(dir.path()), std::vector<std::string>{"runs.json"});
}

TEST(ProblemLog, AFewLinesPerFileThenACount) {
  std::string written;
  ProblemLog log([&](std::string_view line) { written += line; });
  log.beginFile("dir/a.csv");
  // Eight reports pass the limit of five lines per file, so the other three are kept as a count
  // that is written when the file ends. The text carries a terminal title sequence, which must
  // come out escaped.
  for (uint64_t line = 1; line <= 8; ++line) log.report(line, "bad \x1b]0;title\x07 line");
  log.endFile();
  log.beginFile("b.csv");
  log.report(0, "empty file");
  log.endFile();
  std::string expected;
  for (int line = 1; line <= 5; ++line)
    expected +=
        "rowprobe-history: dir/a.csv:" + std::to_string(line) + ": bad \\x1b]0;title\\x07 line\n";
  expected += "rowprobe-history: dir/a.csv: 3 more problems not shown\n";
  expected += "rowprobe-history: b.csv: empty file\n";
  EXPECT_EQ(written, expected);
  // The total is 8 plus 1: problems held back from the log still count.
  EXPECT_EQ(log.total(), 9u);
  // The accented letter is valid and printable and passes through, while C2 9B encodes a control
  // character that some terminals take as the start of a sequence. The literal is split because
  // the hex escape would otherwise take in the digits 31.
  EXPECT_EQ(printable("caf\xC3\xA9 \xC2\x9B"
                      "31m"),
            "caf\xC3\xA9 \\xc2\\x9b31m");
}

TEST(FileDiscovery, ProbesAndTheirFilesEachOnceInDateOrder) {
  TempDir dir;
  writeFile(dir.file("rowprobe_Bbbbbbbbbbb_20260302.csv"), "");
  writeFile(dir.file("rowprobe_Aaaaaaaaaaa_20260302.csv"), "");
  writeFile(dir.file("rowprobe_Zzzzzzzzzzz_20260301.csv"), "");
  // A scan of the directory passes over this name, but naming the file directly, as the call below
  // does, has it read.
  writeFile(dir.file("notes.csv"), "");
  writeFile(dir.file("rowprobe_.csv"), "");
  // A directory whose name fits the pattern must not be listed as a file.
  ASSERT_EQ(mkdir(dir.file("rowprobe_Ccccccccccc_20260303.csv").c_str(), 0755), 0);
  // A probe directory inside: its files count, and a level below it does not.
  ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
  writeFile(dir.file("sub/rowprobe_Ddddddddddd_20260304.csv"), "");
  ASSERT_EQ(mkdir(dir.file("sub/deeper").c_str(), 0755), 0);
  writeFile(dir.file("sub/deeper/rowprobe_Eeeeeeeeeee_20260304.csv"), "");
  // A probe that never ran has its config.yaml; a directory without either is no probe.
  ASSERT_EQ(mkdir(dir.file("fresh").c_str(), 0755), 0);
  writeFile(dir.file("fresh/config.yaml"), "");
  ASSERT_EQ(mkdir(dir.file("lost+found").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("empty").c_str(), 0755), 0);

  const Discovery found =
      findStatisticsFiles({dir.path(), dir.file("rowprobe_Aaaaaaaaaaa_20260302.csv"),
                           dir.file("empty"), dir.file("missing"), dir.file("notes.csv")});
  std::vector<std::string> names, probes;
  for (const auto& f : found.files) {
    names.push_back(f.path.substr(dir.path().size() + 1));
    probes.push_back(f.probe);
  }
  const std::string top = dir.path().substr(dir.path().rfind('/') + 1);
  // The undated file comes first, then the files by date, and by name within a date. The file
  // reached both through its directory and by its own path appears once.
  EXPECT_EQ(names, (std::vector<std::string>{"notes.csv", "rowprobe_Zzzzzzzzzzz_20260301.csv",
                                             "rowprobe_Aaaaaaaaaaa_20260302.csv",
                                             "rowprobe_Bbbbbbbbbbb_20260302.csv",
                                             "sub/rowprobe_Ddddddddddd_20260304.csv"}));
  EXPECT_EQ(probes, (std::vector<std::string>{top, top, top, top, "sub"}));
  EXPECT_EQ(found.files[1].fingerprint, "Zzzzzzzzzzz");
  EXPECT_EQ(found.files[1].date, "20260301");
  EXPECT_EQ(*found.files[1].day, daysFromCivil(2026, 3, 1));
  // The temporary directory's own name is a probe here, and the list is sorted, so the expectation
  // needs that name to fall between fresh and sub.
  EXPECT_EQ(found.probes, (std::vector<std::string>{"fresh", top, "sub"}));  // sorted
  ASSERT_EQ(found.problems.size(), 2u);
  // The empty directory is a problem because it was named directly; lost+found, met during the
  // scan, is passed over in silence.
  EXPECT_EQ(found.problems[0], dir.file("empty") + ": no rowprobe_*_*.csv files");
  EXPECT_EQ(found.problems[1], dir.file("missing") + ": No such file or directory");
  // A path that cannot be reached is also listed as unreadable, which check mode turns into
  // unknown. The empty directory was read and so is a problem but not unreadable.
  EXPECT_EQ(found.unreadable, std::vector<std::string>{found.problems[1]});
}

TEST(FileDiscovery, ProbesOfOneNameAreToldApartByPath) {
  TempDir dir;
  // Parents come before their children, as mkdir creates one level at a time.
  for (const char* d : {"a", "a/orders", "b", "b/orders"})
    ASSERT_EQ(mkdir(dir.file(d).c_str(), 0755), 0);
  writeFile(dir.file("a/orders/rowprobe_Aaaaaaaaaaa_20260302.csv"), "");
  writeFile(dir.file("b/orders/rowprobe_Aaaaaaaaaaa_20260302.csv"), "");
  const Discovery found = findStatisticsFiles({dir.file("a"), dir.file("b")});
  ASSERT_EQ(found.files.size(), 2u);
  // The last path component, orders, would be the same for both. Their runs would then merge into
  // one probe, so the whole path becomes the name.
  EXPECT_EQ(found.files[0].probe, dir.file("a/orders"));
  EXPECT_EQ(found.files[1].probe, dir.file("b/orders"));
  EXPECT_EQ(found.probes, (std::vector<std::string>{dir.file("a/orders"), dir.file("b/orders")}));
}

// Neither a FIFO nor a device may hold the program: named or found, each is skipped.
TEST(FileDiscovery, WhatIsNeitherFileNorDirectoryIsSkipped) {
  TempDir dir;
  // Opening a FIFO for reading normally waits for a writer, and /dev/zero never reaches an end, so
  // either would hang a program that simply read it.
  ASSERT_EQ(mkfifo(dir.file("rowprobe_Aaaaaaaaaaa_20260302.csv").c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/zero", dir.file("zero").c_str()), 0);
  writeFile(dir.file("rowprobe_Bbbbbbbbbbb_20260302.csv"), "");
  const Discovery found =
      findStatisticsFiles({dir.path(), dir.file("zero"), "/dev/zero", dir.file("fifo-missing")});
  ASSERT_EQ(found.files.size(), 1u);
  EXPECT_EQ(found.files[0].path, dir.file("rowprobe_Bbbbbbbbbbb_20260302.csv"));
  ASSERT_EQ(found.problems.size(), 4u);
  // Problems with named paths come first, in the order given, and the FIFO met while scanning the
  // directory comes last.
  EXPECT_EQ(found.problems[0], dir.file("zero") + ": not a regular file or directory; skipped");
  EXPECT_EQ(found.problems[1], "/dev/zero: not a regular file or directory; skipped");
  EXPECT_EQ(found.problems[3], dir.file("rowprobe_Aaaaaaaaaaa_20260302.csv") +
                                   ": not a regular file or directory; skipped");

  // One swapped in after discovery is refused when opened, without blocking.
  StatisticsReader reader;
  // The callbacks do nothing, since the returned status is what is tested.
  struct Ignore : RecordSink {
    void onRecord(const HeaderBlock*, const RunRecord&) override {}
    void onProblem(uint64_t, std::string_view) override {}
  } sink;
  const Status status = reader.readFile(dir.file("rowprobe_Aaaaaaaaaaa_20260302.csv"), sink);
  EXPECT_EQ(status.text(),
            "open " + dir.file("rowprobe_Aaaaaaaaaaa_20260302.csv") + ": not a regular file");
  EXPECT_FALSE(reader.readFile("/dev/zero", sink).ok());
}

TEST(FileDiscovery, OnlyTheDaysAskedForAndTheNewestOlderFilePerSeries) {
  const auto entry = [](const std::string& probe, const std::string& fingerprint, int day) {
    StatisticsFileEntry e;
    e.path = probe + "/" + fingerprint + std::to_string(day);
    e.probe = probe;
    e.fingerprint = fingerprint;
    // Day 0 leaves the field unset, which stands for a file name without a date.
    if (day > 0) e.day = day;
    return e;
  };
  const std::vector<StatisticsFileEntry> all = {
      entry("p", "A", 10), entry("p", "A", 20), entry("p", "A", 30),  // one in range
      entry("p", "B", 3),  entry("p", "B", 5),  entry("p", "B", 8),   // none in range
      entry("q", "A", 7),  entry("p", "C", 0),                        // no date: always read
  };
  const auto kept = [&](const DayRange& range) {
    // Works on a copy, because the filter shortens the list in place and each range has to start
    // from the full one.
    std::vector<StatisticsFileEntry> files = all;
    keepDays(files, range);
    std::vector<std::string> paths;
    for (const StatisticsFileEntry& f : files) paths.push_back(f.path);
    return paths;
  };
  using Paths = std::vector<std::string>;
  // A30 is in range, so the older files of that series are dropped. B has none in range and keeps
  // its two newest, B5 and B8. A series is a probe together with a fingerprint, so q/A7 is kept
  // although p/A has a file in range.
  EXPECT_EQ(kept({25, std::nullopt, true}), (Paths{"p/A30", "p/B5", "p/B8", "q/A7", "p/C0"}));
  EXPECT_EQ(kept({25, std::nullopt, false}), (Paths{"p/A30", "p/C0"}));
  // Both ends are inclusive: B8 and A20 lie exactly on them and stay.
  EXPECT_EQ(kept({8, 20, false}), (Paths{"p/A10", "p/A20", "p/B8", "p/C0"}));
  // A range wholly after --until: the newest files up to it.
  EXPECT_EQ(kept({25, 6, true}), (Paths{"p/B3", "p/B5", "p/C0"}));
  // With no bounds set nothing is removed, and the order of the list is unchanged.
  EXPECT_EQ(kept({}), (Paths{"p/A10", "p/A20", "p/A30", "p/B3", "p/B5", "p/B8", "q/A7", "p/C0"}));
}

}  // namespace
}  // namespace rowprobe::history
