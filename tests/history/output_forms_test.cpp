// The output forms over a small known history: the terminal view, the Prometheus file, check
// mode's states, the exports, the replaced output file, the warning lines and the options.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "history/check_mode.h"
#include "history/file_discovery.h"
#include "history/options.h"
#include "history/output_file.h"
#include "history/problem_log.h"
#include "history/prometheus_text.h"
#include "history/run_export.h"
#include "history/terminal_view.h"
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
  feed.add("2026-03-01T10:00:00Z", 4'000'000, 17);
  feed.add("2026-03-01T11:00:00Z", 6'000'000, 17);
  builder.endFile();
  feed.add("2026-03-02T10:00:00Z", 5'000'000, 17);
  feed.add("2026-03-02T11:00:00Z", 5'500'000, 18, "Res2aaaaaaa");
  builder.endFile();
  feed.add("2026-03-04T10:00:00Z", 8'000'000, 18, "Res2aaaaaaa");
  builder.endFile();
  feed.use("db\"1\\\nx", "sales", "\x1b[2J  SELECT 1");
  feed.add("2026-03-04T12:00:00+01:00", 1'500'000'000, 1, "Res3aaaaaaa", "Qry2aaaaaaa");
  return builder.finish();
}

TEST(TerminalView, ShowsEachQueryInFull) {
  const std::string expected =
      "Qry1aaaaaaa  SELECT price FROM items\n"
      "  server 127.0.0.1, database shop, 2026-03-01 to 2026-03-04, 5 runs\n"
      "  date         runs           min        median           p95           max  rows         "
      "result changes\n"
      "  2026-03-01      2           4ms           4ms           6ms           6ms  17           "
      "0\n"
      "  2026-03-02      2           5ms           5ms         5.5ms         5.5ms  17\xE2\x80\x93"
      "18        1\n"
      "  2026-03-04      1           8ms           8ms           8ms           8ms  18           "
      "0\n"
      "  daily median  \xE2\x96\x81\xE2\x96\x83\xE2\x96\x88\n"
      "  last run 8ms at 2026-03-04T10:00:00Z: +45.5% against the run before (5.5ms), +60.0% "
      "against the 7-day median (5ms), +60.0% against the 30-day median (5ms)\n"
      "  result changes (1):\n"
      "    2026-03-02T10:00:00Z  Res1aaaaaaa  17 rows  ->  2026-03-02T11:00:00Z  Res2aaaaaaa  "
      "18 rows\n"
      "\n"
      "Qry2aaaaaaa  \\x1b[2J  SELECT 1\n"
      "  server db\"1\\\\x0ax, database sales, 2026-03-04, 1 run\n"
      "  date         runs           min        median           p95           max  rows         "
      "result changes\n"
      "  2026-03-04      1          1.5s          1.5s          1.5s          1.5s  1            "
      "0\n"
      "  daily median  \xE2\x96\x81\n"
      "  last run 1.5s at 2026-03-04T12:00:00+01:00: no run before, no runs in the 7 days before, "
      "no runs in the 30 days before\n"
      "  result unchanged\n";
  EXPECT_EQ(renderTerminalView(sample(), false), expected);
  const std::string coloured = renderTerminalView(sample(), true);
  EXPECT_NE(coloured.find("\x1b[1mQry1aaaaaaa\x1b[0m"), std::string::npos);
  EXPECT_NE(coloured.find("\x1b[31m+45.5%\x1b[0m"), std::string::npos);
  EXPECT_EQ(renderTerminalView({}, false), "No run records found.\n");
}

TEST(TerminalView, SparklineScalesFromMinToMax) {
  EXPECT_EQ(sparkline({}), "");
  EXPECT_EQ(sparkline({5, 5}), "\xE2\x96\x81\xE2\x96\x81");
  EXPECT_EQ(sparkline({0, 1, 2, 3, 4, 5, 6, 7}), "▁▂▃▄▅▆▇█");
  EXPECT_EQ(sparkline({10, 1000, 10}), "▁█▁");
  EXPECT_EQ(rowsText(3, 3), "3");
  EXPECT_EQ(rowsText(3, 5),
            "3\xE2\x80\x93"
            "5");
}

TEST(Prometheus, GaugesWithEscapedLabelsAndNoTimestamps) {
  const std::string text = renderPrometheus(sample());
  const std::string labels2 =
      "{query_hash=\"Qry2aaaaaaa\",server=\"db\\\"1\\\\\\nx\",database=\"sales\"}";
  const std::string labels1 = "{query_hash=\"Qry1aaaaaaa\",server=\"127.0.0.1\",database=\"shop\"}";
  const std::string expectedLines[] = {
      "# TYPE rowprobe_last_run_duration_seconds gauge\n",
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
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.starts_with("# HELP ")) ++helps;
    if (line.starts_with("#")) continue;
    ++samples;
    const std::string value = line.substr(line.rfind("} ") + 2);
    EXPECT_EQ(value.find(' '), std::string::npos) << line;
  }
  EXPECT_EQ(helps, 5u);
  EXPECT_EQ(samples, 10u);

  // promtool, when installed, must accept the file as it is written.
  if (std::system("command -v promtool >/dev/null 2>&1") == 0) {
    TempDir dir;
    writeFile(dir.file("m.prom"), text);
    const std::string command = "promtool check metrics < " + dir.file("m.prom") + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << text;
  }
}

TEST(CheckMode, StatesFromThresholdsAndResultChanges) {
  const std::vector<QueryHistory> queries = sample();  // last runs: 8ms unchanged, 1.5s
  struct Case {
    std::optional<int64_t> warn, crit;
    ChangeAction change;
    CheckState state;
    const char* firstWord;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, ChangeAction::Warn, CheckState::Ok, "OK: "},
      {1'000'000'000, std::nullopt, ChangeAction::Warn, CheckState::Warning, "OK: "},
      {1'000'000, 2'000'000'000, ChangeAction::Warn, CheckState::Warning, "WARNING: "},
      {1'000'000, 1'000'000'000, ChangeAction::Warn, CheckState::Critical, "WARNING: "},
      {std::nullopt, 8'000'000, ChangeAction::Warn, CheckState::Critical, "OK: "},  // not above
  };
  for (const Case& c : cases) {
    CheckOptions options;
    options.warn = c.warn;
    options.crit = c.crit;
    options.resultChange = c.change;
    const CheckOutcome outcome = runCheck(queries, options, {});
    EXPECT_EQ(outcome.state, c.state) << outcome.text;
    EXPECT_TRUE(outcome.text.starts_with(c.firstWord)) << outcome.text;
  }

  // A changed last result, judged by the action asked for.
  HistoryBuilder builder(false);
  Feeder feed(builder);
  feed.add("2026-03-01T10:00:00Z", 1'000, 1, "Res1aaaaaaa");
  feed.add("2026-03-01T11:00:00Z", 1'000, 2, "Res2aaaaaaa");
  const std::vector<QueryHistory> changed = builder.finish();
  const std::pair<ChangeAction, CheckState> actions[] = {{ChangeAction::Warn, CheckState::Warning},
                                                         {ChangeAction::Crit, CheckState::Critical},
                                                         {ChangeAction::Ignore, CheckState::Ok}};
  for (const auto& [action, state] : actions) {
    CheckOptions options;
    options.resultChange = action;
    const CheckOutcome outcome = runCheck(changed, options, {});
    EXPECT_EQ(outcome.state, state);
    EXPECT_NE(outcome.text.find("result changed from Res1aaaaaaa to Res2aaaaaaa"),
              std::string::npos);
    EXPECT_NE(outcome.text.find("| time=1e-06s;;;0 rows=2"), std::string::npos) << outcome.text;
  }

  EXPECT_EQ(runCheck({}, CheckOptions(), {}).state, CheckState::Unknown);
  EXPECT_EQ(runCheck({}, CheckOptions(), {}).text, "UNKNOWN: no run records found\n");
  // Unreadable files are unknown, but a critical query still outranks them.
  CheckOptions strict;
  strict.crit = 1;
  EXPECT_EQ(runCheck(queries, CheckOptions(), {"open x: Permission denied"}).state,
            CheckState::Unknown);
  EXPECT_EQ(runCheck(queries, strict, {"open x: Permission denied"}).state, CheckState::Critical);
}

TEST(Options, ValidCombinations) {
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
  EXPECT_EQ(parseOptions({"--html", "page.html"})->output, "page.html");
  EXPECT_TRUE(parseOptions({"--version"})->version);
}

TEST(Options, BadCombinationsAreUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
    int exitStatus;
  };
  const Case cases[] = {
      {{"--frobnicate"}, "unknown option --frobnicate", 2},
      {{"--since"}, "--since needs a value", 2},
      {{"--since", "2026-02-30"}, "no such day", 2},
      {{"--since", "2026-03-02", "--until", "2026-03-01"}, "--since is after --until", 2},
      {{"--format", "xml"}, "not one of text, json, csv, prometheus", 2},
      {{"--format", "prometheus"}, "needs --output", 2},
      {{"--format", "json", "--check"}, "exclude each other", 3},
      {{"--warn", "1s"}, "--warn needs --check", 2},
      {{"--check", "--warn", "fast"}, "not a duration", 3},
      {{"--check", "--result-change", "maybe"}, "not one of warn, crit, ignore", 3},
      {{"--check", "--output", "x"}, "--output needs --format", 3},
      {{"--version=1"}, "takes no value", 2},
      {{"--html", "a.html", "--output", "b"}, "drop --output", 2},
  };
  for (const Case& c : cases) {
    Result<Options> o = parseOptions(c.args);
    ASSERT_FALSE(o.ok()) << c.args[0];
    EXPECT_NE(o.status().text().find(c.message), std::string::npos) << o.status().text();
    EXPECT_EQ(usageExitStatus(c.args), c.exitStatus) << c.args[0];
  }
}

TEST(RunExport, JsonAndCsvCarryEveryField) {
  HeaderBlock header;
  header.server = "db,1";
  header.database = "shop?tls=1";
  header.query = "SELECT \"a\"\n</script>";
  header.generation = 1;
  RunRecord r;
  r.queryHash = "Qry1aaaaaaa";
  r.resultHash = "Res1aaaaaaa";
  r.startText = "2026-03-01T10:00:00Z";
  r.endText = "2026-03-01T10:00:01Z";
  r.nanoseconds = 1'500'000'000;
  r.executionTime = "1.5s";
  r.rows = 17;
  r.level = "READ UNCOMMITTED";
  r.line = 12;
  TempDir dir;
  for (ExportFormat format : {ExportFormat::Json, ExportFormat::Csv}) {
    const std::string path = dir.file(format == ExportFormat::Json ? "runs.jsonl" : "runs.csv");
    Result<std::unique_ptr<Output>> out = Output::open(path);
    ASSERT_TRUE(out.ok());
    {
      RunExporter exporter(format, **out);
      exporter.add(&header, r, "dir/rowprobe_Qry1aaaaaaa_20260301.csv");
      exporter.add(nullptr, r, "headless.csv");
    }
    ASSERT_TRUE((*out)->commit().ok());
    const std::string text = readFile(path);
    if (format == ExportFormat::Json) {
      EXPECT_EQ(text,
                "{\"query_hash\":\"Qry1aaaaaaa\",\"server\":\"db,1\",\"database\":\"shop\","
                "\"query\":\"SELECT \\\"a\\\"\\n\\u003c/script\\u003e\",\"start_time\":"
                "\"2026-03-01T10:00:00Z\",\"end_time\":\"2026-03-01T10:00:01Z\","
                "\"execution_time_ns\":1500000000,\"execution_time\":\"1.5s\",\"rows\":17,"
                "\"result_hash\":\"Res1aaaaaaa\",\"level\":\"READ UNCOMMITTED\",\"file\":"
                "\"dir/rowprobe_Qry1aaaaaaa_20260301.csv\",\"line\":12}\n"
                "{\"query_hash\":\"Qry1aaaaaaa\",\"server\":\"\",\"database\":\"\",\"query\":\"\","
                "\"start_time\":\"2026-03-01T10:00:00Z\",\"end_time\":\"2026-03-01T10:00:01Z\","
                "\"execution_time_ns\":1500000000,\"execution_time\":\"1.5s\",\"rows\":17,"
                "\"result_hash\":\"Res1aaaaaaa\",\"level\":\"READ UNCOMMITTED\",\"file\":"
                "\"headless.csv\",\"line\":12}\n");
    } else {
      EXPECT_EQ(text,
                "query_hash,server,database,query,start_time,end_time,execution_time_ns,"
                "execution_time,rows,result_hash,level,file,line\n"
                "Qry1aaaaaaa,\"db,1\",shop,\"SELECT \"\"a\"\"\n</script>\",2026-03-01T10:00:00Z,"
                "2026-03-01T10:00:01Z,1500000000,1.5s,17,Res1aaaaaaa,READ UNCOMMITTED,"
                "dir/rowprobe_Qry1aaaaaaa_20260301.csv,12\n"
                "Qry1aaaaaaa,,,,2026-03-01T10:00:00Z,2026-03-01T10:00:01Z,1500000000,1.5s,17,"
                "Res1aaaaaaa,READ UNCOMMITTED,headless.csv,12\n");
    }
  }
}

TEST(OutputFile, ReplacedWholeAndReadableByOthersWhateverTheUmask) {
  TempDir dir;
  const std::string path = dir.file("m.prom");
  writeFile(path, "old content\n");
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
  EXPECT_EQ(readFile(path), "new content\n");
  EXPECT_NE(access((path + ".tmp").c_str(), F_OK), 0);
  // A link planted at the temporary name is not followed.
  ASSERT_EQ(symlink(dir.file("elsewhere").c_str(), (path + ".tmp").c_str()), 0);
  EXPECT_FALSE(Output::open(path).ok());
  EXPECT_NE(access(dir.file("elsewhere").c_str(), F_OK), 0);
}

TEST(ProblemLog, AFewLinesPerFileThenACount) {
  std::string written;
  ProblemLog log([&](std::string_view line) { written += line; });
  log.beginFile("dir/a.csv");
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
  EXPECT_EQ(log.total(), 9u);
  EXPECT_EQ(printable("caf\xC3\xA9 \xC2\x9B"
                      "31m"),
            "caf\xC3\xA9 \\xc2\\x9b31m");
}

TEST(FileDiscovery, OneLevelEachFileOnceInDateOrder) {
  TempDir dir;
  writeFile(dir.file("rowprobe_Bbbbbbbbbbb_20260302.csv"), "");
  writeFile(dir.file("rowprobe_Aaaaaaaaaaa_20260302.csv"), "");
  writeFile(dir.file("rowprobe_Zzzzzzzzzzz_20260301.csv"), "");
  writeFile(dir.file("notes.csv"), "");
  writeFile(dir.file("rowprobe_.csv"), "");
  ASSERT_EQ(mkdir(dir.file("rowprobe_Ccccccccccc_20260303.csv").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
  writeFile(dir.file("sub/rowprobe_Ddddddddddd_20260304.csv"), "");
  ASSERT_EQ(mkdir(dir.file("empty").c_str(), 0755), 0);

  const Discovery found =
      findStatisticsFiles({dir.path(), dir.file("rowprobe_Aaaaaaaaaaa_20260302.csv"),
                           dir.file("empty"), dir.file("missing"), dir.file("notes.csv")});
  std::vector<std::string> names;
  for (const auto& f : found.files) names.push_back(f.path.substr(dir.path().size() + 1));
  EXPECT_EQ(names, (std::vector<std::string>{"notes.csv", "rowprobe_Zzzzzzzzzzz_20260301.csv",
                                             "rowprobe_Aaaaaaaaaaa_20260302.csv",
                                             "rowprobe_Bbbbbbbbbbb_20260302.csv"}));
  EXPECT_EQ(found.files[1].fingerprint, "Zzzzzzzzzzz");
  EXPECT_EQ(found.files[1].date, "20260301");
  ASSERT_EQ(found.problems.size(), 2u);
  EXPECT_EQ(found.problems[0], dir.file("empty") + ": no rowprobe_*_*.csv files");
  EXPECT_EQ(found.problems[1], dir.file("missing") + ": No such file or directory");
  EXPECT_EQ(found.unreadable, std::vector<std::string>{found.problems[1]});
}

}  // namespace
}  // namespace rowprobe::history
