// rowprobe-history over files made by real rowprobe runs against the test server: runs on
// several dates (faketime), a result changed by an UPDATE between runs, then every output
// form checked against the records the runs wrote.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "history/run_export.h"
#include "support/harness.h"

namespace {

using testing_support::ProcessResult;
using testing_support::readFile;
// A reference to the function serves as a short local name, which a using-declaration could not
// give it.
const auto& lines = testing_support::splitLines;
using testing_support::TempDir;
using testing_support::writeFile;

const std::vector<std::string>& baseEnv = testing_support::preloadEnv;

// One data record as rowprobe wrote it, with where it was written.
struct Written {
  // The order follows the first eight columns of a data line, because the suite setup fills the
  // struct by position. Reordering these members would silently mix up the values.
  std::string rows, queryHash, resultHash, duration, seconds, start, end, level;
  std::string file;
  int line = 0;
};

// Splits without regard to quotes, so it suits the data records but not the CSV export, which
// parseCsv reads. Empty fields are kept: "a,,b" gives three fields, and an empty line gives one
// empty field.
std::vector<std::string> splitCommas(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1)
    fields.push_back(line.substr(start, comma - start));
  fields.push_back(line.substr(start));
  return fields;
}

// A small CSV reader for the export: quoted fields with doubled quotes and line breaks.
std::vector<std::vector<std::string>> parseCsv(const std::string& text) {
  // There is always an open last record that fields are added to, so the list starts with one
  // empty record.
  std::vector<std::vector<std::string>> records(1);
  std::string field;
  bool quoted = false, fieldStarted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // Inside quotes a doubled quote stands for one: "a""b" gives a"b. The look-ahead has to come
      // before the test for a closing quote, or the field would end at the first of the pair.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"' && !fieldStarted) {
      // A quote opens a quoted field only as the field's first character; later in an unquoted
      // field it is kept as text.
      quoted = fieldStarted = true;
    } else if (c == ',') {
      records.back().push_back(field);
      field.clear();
      fieldStarted = false;
    } else if (c == '\n') {
      records.back().push_back(field);
      field.clear();
      fieldStarted = false;
      records.emplace_back();
    } else {
      field += c;
      fieldStarted = true;
    }
  }
  // Each line feed outside quotes opens a new record, so text ending in one leaves an empty record
  // to drop. Text without a final line feed would lose its last record here.
  records.pop_back();  // after the last line feed
  return records;
}

// The value of "key" in one JSON Lines object of the export (strings unescaped for \" and \n
// only, which is all these records hold).
std::string jsonField(const std::string& object, const std::string& key) {
  // The marker includes the quotes and the colon, so "query" does not match "query_hash". The
  // export must have no space after the colon, and the first match in the object is used.
  const std::string marker = "\"" + key + "\":";
  size_t at = object.find(marker);
  if (at == std::string::npos) return "<missing>";
  at += marker.size();
  // A value without quotes, such as a number, runs up to the next comma or closing brace.
  if (object[at] != '"') return object.substr(at, object.find_first_of(",}", at) - at);
  std::string value;
  for (size_t i = at + 1; i < object.size() && object[i] != '"'; ++i) {
    if (object[i] == '\\') {
      ++i;
      value += object[i] == 'n' ? '\n' : object[i];
    } else {
      value += object[i];
    }
  }
  return value;
}

class HistoryEndToEnd : public testing::Test {
 protected:
  // Makes the history the tests share: two runs on the 10th with equal results, one on the 11th
  // after the UPDATE, and two on the 13th after the INSERT. That is five records in three files,
  // with two result changes. Without a server or faketime dir_ stays null, which SetUp turns into
  // a skip.
  static void SetUpTestSuite() {
    if (!testing_support::testServerPort() || std::system("command -v faketime >/dev/null") != 0)
      return;
    dir_ = new TempDir();
    // The process id in the table name keeps test processes running at the same time from
    // replacing each other's table.
    table_ = "history_probe_" + std::to_string(getpid());
    testing_support::adminSql("USE rowprobe_test; CREATE OR REPLACE TABLE " + table_ +
                              " (id INT PRIMARY KEY, v VARCHAR(16));"
                              "INSERT INTO " +
                              table_ + " VALUES (1, 'one'), (2, 'two');");
    // The line break in the query is deliberate: it tests the shortened title and the quoting in
    // the exports, and it fixes the line on which records start.
    query_ = "SELECT id, v\nFROM " + table_ + " ORDER BY id";
    testing_support::TestConfig config;
    config.query = query_;
    writeFile(dir_->file("config.yaml"), testing_support::configYaml(config));
    runAt("2026-03-10 10:00:00");
    runAt("2026-03-10 11:00:00");
    testing_support::adminSql("UPDATE rowprobe_test." + table_ + " SET v = 'TWO' WHERE id = 2;");
    runAt("2026-03-11 10:00:00");
    testing_support::adminSql("INSERT INTO rowprobe_test." + table_ + " VALUES (3, 'three');");
    runAt("2026-03-13 09:00:00");
    runAt("2026-03-13 09:30:00");
    // The tests use written_ by position as the order of the runs, from w[0] on the 10th to w[4]
    // on the 13th. That relies on the files being listed in date order.
    for (const std::string& name : testing_support::listDir(dir_->path())) {
      if (!name.starts_with("rowprobe_")) continue;
      const std::vector<std::string> file = lines(readFile(dir_->file(name)));
      for (size_t i = 11; i < file.size(); ++i) {
        const std::vector<std::string> f = splitCommas(file[i]);
        Written w{f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], name, static_cast<int>(i + 1)};
        written_->push_back(w);
      }
    }
  }

  static void TearDownTestSuite() {
    // A null dir_ means the setup made no table, so there is nothing to drop and no server to ask.
    if (dir_ == nullptr) return;
    testing_support::adminSql("DROP TABLE IF EXISTS rowprobe_test." + table_ + ";");
    delete dir_;
    dir_ = nullptr;
  }

  void SetUp() override {
    if (dir_ == nullptr) GTEST_SKIP() << "no test server or no faketime";
    // A failed assertion in runAt leaves only that helper, and the suite setup carries on. This
    // count is what stops each test when a run left no record.
    ASSERT_EQ(written_->size(), 5u);
  }

  static void runAt(const std::string& when) {
    // With the "@" form faketime sets the starting time and lets the clock run on from there, so
    // the probe can still measure durations.
    ProcessResult r = testing_support::runProcess(
        {"faketime", "-f", "@" + when, testing_support::rowprobeBinary()}, dir_->path(), baseEnv,
        120);
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }

  // Runs the history program, by default in the directory of the runs. Tests that pass no path
  // rely on this, since the program then reads its current directory.
  static ProcessResult history(const std::vector<std::string>& args, const std::string& cwd = "") {
    std::vector<std::string> argv = {ROWPROBE_HISTORY_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing_support::runProcess(argv, cwd.empty() ? dir_->path() : cwd, baseEnv, 120);
  }

  // The probe: the directory the runs were made in.
  static std::string probe() { return dir_->path().substr(dir_->path().rfind('/') + 1); }

  // The suite setup fills these and the tests only read them, so the tests can run in any order.
  // They are static because gtest creates a new fixture object for every test.
  static TempDir* dir_;
  static std::string table_;
  static std::string query_;
  static std::vector<Written>* written_;
};

TempDir* HistoryEndToEnd::dir_ = nullptr;
std::string HistoryEndToEnd::table_;
std::string HistoryEndToEnd::query_;
std::vector<Written>* HistoryEndToEnd::written_ = new std::vector<Written>();

TEST_F(HistoryEndToEnd, TerminalViewShowsTheDaysAndTheResultChanges) {
  const ProcessResult r = history({});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);  // not a terminal: no colour
  const std::vector<Written>& w = *written_;
  const std::vector<std::string> out = lines(r.out);
  ASSERT_GE(out.size(), 10u) << r.out;
  // The title is the query's first line; the escaped bytes are the UTF-8 form of an ellipsis,
  // standing for the second line.
  EXPECT_EQ(out[0], w[0].queryHash + "  SELECT id, v \xE2\x80\xA6");  // more lines follow
  EXPECT_EQ(out[1],
            "  probe " + probe() +
                ", server 127.0.0.1, database rowprobe_test, 2026-03-10 to 2026-03-13, 5 runs");
  // The patterns pin the number of runs after the date, and the rows and result changes at the
  // end. The 13th has two runs but one change, as its second run repeats the first result. The
  // 12th had no run and gets no line.
  EXPECT_TRUE(std::regex_match(out[3], std::regex("  2026-03-10 +2 .*  2 +0"))) << out[3];
  EXPECT_TRUE(std::regex_match(out[4], std::regex("  2026-03-11 +1 .*  2 +1"))) << out[4];
  EXPECT_TRUE(std::regex_match(out[5], std::regex("  2026-03-13 +2 .*  3 +1"))) << out[5];
  EXPECT_TRUE(out[6].starts_with("  daily median  ")) << out[6];
  // size() counts bytes: the label has 16, and each of the three day cells is one character of
  // three UTF-8 bytes, 25 in all.
  EXPECT_EQ(out[6].size(), std::string("  daily median  ").size() + 3 * 3);  // three cells
  EXPECT_TRUE(out[7].starts_with("  last run " + w[4].duration + " at " + w[4].start + ": "))
      << out[7];
  EXPECT_EQ(out[8], "  result changes (2):");
  // The UPDATE left the row count at 2, so only the hash shows this change. The INSERT in the next
  // entry also moves the count from 2 to 3.
  EXPECT_EQ(out[9], "    " + w[1].start + "  " + w[1].resultHash + "  2 rows  ->  " + w[2].start +
                        "  " + w[2].resultHash + "  2 rows");
  EXPECT_EQ(out[10], "    " + w[2].start + "  " + w[2].resultHash + "  2 rows  ->  " + w[3].start +
                         "  " + w[3].resultHash + "  3 rows");
  // Guards the test data: if the UPDATE had not altered the hash, the expected lines above would
  // prove nothing.
  EXPECT_NE(w[1].resultHash, w[2].resultHash);

  const ProcessResult filtered = history({"--since", "2026-03-11", "--until", "2026-03-11"});
  ASSERT_EQ(filtered.exitCode, 0);
  // Both limits are inclusive, so equal dates select that day. The heading then shows a single
  // date and the singular "1 run".
  EXPECT_NE(filtered.out.find(", 2026-03-11, 1 run\n"), std::string::npos) << filtered.out;
  const ProcessResult none = history({"--query", "zzz"});
  EXPECT_EQ(none.out, "No run records found.\n");
}

TEST_F(HistoryEndToEnd, JsonAndCsvExportsMatchTheRecords) {
  const ProcessResult json = history({"--format", "json"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const std::vector<std::string> objects = lines(json.out);
  // JSON is requested with a separate argument and CSV with an equals sign, so both ways of
  // writing an option are exercised.
  const ProcessResult csv = history({"--format=csv"});
  ASSERT_EQ(csv.exitCode, 0) << csv.err;
  const std::vector<std::vector<std::string>> table = parseCsv(csv.out);
  ASSERT_EQ(objects.size(), written_->size());
  // The CSV has one record more than the data, its header; that is why table is read at i + 1
  // below while objects is read at i.
  ASSERT_EQ(table.size(), written_->size() + 1);
  const std::vector<std::string> columns(rowprobe::history::exportColumns.begin(),
                                         rowprobe::history::exportColumns.end());
  EXPECT_EQ(table[0], columns);
  for (size_t i = 0; i < written_->size(); ++i) {
    SCOPED_TRACE(i);
    const Written& w = (*written_)[i];
    // Keyed by column name, so the order in exportColumns can change freely here. A column added
    // there without an entry here makes expected.at throw, which fails the test.
    const std::map<std::string, std::string> expected = {{"probe", probe()},
                                                         {"query_hash", w.queryHash},
                                                         {"server", "127.0.0.1"},
                                                         {"database", "rowprobe_test"},
                                                         {"query", query_},
                                                         {"start_time", w.start},
                                                         {"end_time", w.end},
                                                         {"execution_time", w.duration},
                                                         {"rows", w.rows},
                                                         {"result_hash", w.resultHash},
                                                         {"level", w.level},
                                                         {"file", w.file},
                                                         {"line", std::to_string(w.line)}};
    // This stops the test before the loop below could index past the end of a short record.
    ASSERT_EQ(table[i + 1].size(), columns.size());
    for (size_t c = 0; c < columns.size(); ++c) {
      // The records hold no nanosecond value to compare with, so this column is checked separately
      // below.
      if (columns[c] == "execution_time_ns") continue;
      EXPECT_EQ(jsonField(objects[i], columns[c]), expected.at(columns[c])) << columns[c];
      EXPECT_EQ(table[i + 1][c], expected.at(columns[c])) << columns[c];
    }
    // The nanoseconds agree with the duration text and with the two-decimal seconds.
    const double ns = std::stod(table[i + 1][7]);
    // Index 7 is the position of execution_time_ns in the export. If the columns move, this
    // comparison with the JSON field, found by name, fails.
    EXPECT_EQ(jsonField(objects[i], "execution_time_ns"), table[i + 1][7]);
    // Rounding to two decimals shifts a value by at most 0.005; the extra 0.0001 allows for
    // floating-point error. A run of 1.234567 s recorded as 1.23 differs by about 0.0046.
    EXPECT_NEAR(ns / 1e9, std::stod(w.seconds), 0.0051);
  }
}

TEST_F(HistoryEndToEnd, PrometheusFileDescribesTheLastRun) {
  TempDir out;
  const std::string path = out.file("rowprobe.prom");
  // Under this umask a newly created file would normally get mode 0600, so finding 0644 below
  // shows that the program sets the mode itself.
  const mode_t saved = umask(077);
  const ProcessResult r = history({"--format", "prometheus", "--output", path});
  // Restored before the first assertion, because a failing ASSERT returns at once and would leave
  // the strict umask to later tests.
  umask(saved);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // access returns non-zero for a path that does not exist, so this checks that no temporary file
  // is left beside the output.
  EXPECT_NE(access((path + ".tmp").c_str(), F_OK), 0);
  const std::string text = readFile(path);
  const Written& last = written_->back();
  // The label block ends in a space so that the value can follow directly. In the searches below
  // the leading line feed ties the name to the start of a line, and the trailing one keeps "3"
  // from matching "30".
  const std::string labels = "{probe=\"" + probe() + "\",query_hash=\"" + last.queryHash +
                             "\",server=\"127.0.0.1\",database=\"rowprobe_test\"} ";
  EXPECT_NE(text.find("\nrowprobe_last_run_rows" + labels + "3\n"), std::string::npos) << text;
  // Zero, because the last run repeats the result of the one half an hour earlier; the INSERT
  // changed the result before that earlier run.
  EXPECT_NE(text.find("\nrowprobe_last_run_result_changed" + labels + "0\n"), std::string::npos);
  // Months later only the series' two newest files are read: those of the 11th and 13th.
  EXPECT_NE(text.find("\nrowprobe_runs" + labels + "3\n"), std::string::npos);
  EXPECT_NE(text.find("\nrowprobe_last_run_start_time_seconds" + labels + "1773394200\n"),
            std::string::npos);  // 2026-03-13 09:30:00 UTC
  EXPECT_NE(text.find("# TYPE rowprobe_last_run_duration_seconds gauge\n"), std::string::npos);
  // promtool is an optional extra check of the format; where it is not installed, the searches
  // above have to do.
  if (std::system("command -v promtool >/dev/null 2>&1") == 0) {
    EXPECT_EQ(std::system(("promtool check metrics < " + path).c_str()), 0) << text;
  }
}

// Each case runs the program once and compares the exit status and the start of its output. The
// statuses follow the convention of monitoring plugins: 0 OK, 1 warning, 2 critical, 3 unknown.
TEST_F(HistoryEndToEnd, CheckModeExitStatusPerCase) {
  TempDir empty;
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    // An empty string marks a usage error. starts_with then holds for any output, so the loop
    // checks instead that standard output is empty and that the hint is on standard error.
    const char* firstWord;
  };
  const std::string changeDay = "2026-03-11";
  // Limits of 1ns and 1h lie far below and far above any real run here, so the outcome does not
  // depend on the machine's speed. With --check a bad or contradictory limit gives 3, while the
  // unknown option on its own gives 2.
  const Case cases[] = {
      {{"--check"}, 0, "OK: "},
      {{"--check", "--warn", "1ns"}, 1, "WARNING: "},
      {{"--check", "--warn", "1ns", "--crit", "2ns"}, 2, "CRITICAL: "},
      {{"--check", "--crit", "1h"}, 0, "OK: "},
      // The last run of the 10th and 11th is the one whose result changed.
      {{"--check", "--since", "2026-03-10", "--until", changeDay}, 1, "WARNING: "},
      {{"--check", "--until", changeDay, "--result-change", "crit"}, 2, "CRITICAL: "},
      {{"--check", "--until", changeDay, "--result-change", "ignore"}, 0, "OK: "},
      {{"--check", empty.path()}, 3, "UNKNOWN: no run records found\n"},
      // An empty directory is no probe (a probe that never ran has its config.yaml), only a
      // warning; a path that cannot be read is unknown.
      {{"--check", ".", empty.path()}, 0, "OK: 1 probe: 1 ok | "},
      {{"--check", ".", empty.file("missing")}, 3, "UNKNOWN: 1 probe: 1 ok, 1 path unreadable | "},
      {{"--check", "--warn", "soon"}, 3, ""},
      {{"--check", "--warn", "-1s"}, 3, ""},
      {{"--check", "--warn", "2s", "--crit", "1s"}, 3, ""},
      {{"--frobnicate"}, 2, ""},
  };
  for (const Case& c : cases) {
    const ProcessResult r = history(c.args);
    // The last argument labels a failure, as the cases share this one line.
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args.back() << "\n" << r.out << r.err;
    EXPECT_TRUE(r.out.starts_with(c.firstWord)) << r.out;
    if (*c.firstWord == '\0') {
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find("Try 'rowprobe-history --help'."), std::string::npos) << r.err;
    }
  }
}

TEST_F(HistoryEndToEnd, DamagedCopiesWarnAndTheRestIsUsed) {
  TempDir copy;
  std::vector<std::string> names;
  for (const std::string& name : testing_support::listDir(dir_->path()))
    if (name.starts_with("rowprobe_")) names.push_back(name);
  // One file for each of the three dates. The steps below take names[0] to be the 10th with two
  // records, and names[1] to be the 11th with one.
  ASSERT_EQ(names.size(), 3u);
  // The query spans two lines, so records start on line 12. The first file gains a broken
  // line, the second is cut inside its last record, the third is emptied, and a stranger's
  // file takes a matching name.
  writeFile(copy.file(names[0]), readFile(dir_->file(names[0])) + "garbage,line\n");
  const std::string second = readFile(dir_->file(names[1]));
  writeFile(copy.file(names[1]), second.substr(0, second.size() - 10));
  writeFile(copy.file(names[2]), "");
  writeFile(copy.file("rowprobe_other_tool.csv"), "a,b,c\n1,2,3\n");
  const ProcessResult r = history({copy.path()});
  // Damage is reported on standard error only, and the exit status stays 0 as long as the rest can
  // be shown.
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.err.find(copy.file(names[0]) + ":14: not a run record"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(copy.file(names[1]) + ":12: incomplete last line"), std::string::npos);
  EXPECT_NE(r.err.find(copy.file(names[2]) + ": empty file"), std::string::npos);
  EXPECT_NE(r.err.find(copy.file("rowprobe_other_tool.csv") + ":1: not a rowprobe statistics file"),
            std::string::npos);
  // Just the two intact records of the 10th are left, so the heading shows one date and two runs.
  EXPECT_NE(r.out.find(", 2026-03-10, 2 runs\n"), std::string::npos) << r.out;
}

TEST_F(HistoryEndToEnd, HtmlPageIsWritten) {
  TempDir out;
  const mode_t saved = umask(077);  // the page is for others to read all the same
  const ProcessResult r = history({"--html", out.file("history.html")});
  umask(saved);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  struct stat st {};
  ASSERT_EQ(stat(out.file("history.html").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // Unlike the Prometheus export, which prints nothing on success, the page is confirmed on
  // standard output.
  EXPECT_EQ(r.out, "HTML report written to " + out.file("history.html") + "\n");
  const std::string page = readFile(out.file("history.html"));
  EXPECT_NE(page.find(written_->front().queryHash), std::string::npos);
  EXPECT_NE(page.find(probe()), std::string::npos);
  // The closing tag comes at the end of the page, so finding it shows that the output was not cut
  // short.
  EXPECT_NE(page.find("</html>"), std::string::npos);
}

TEST_F(HistoryEndToEnd, VersionAndHelp) {
  const ProcessResult version = history({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  // regex_match must cover the whole output, so this accepts "1.2" or "1.2.3" with one line feed
  // and nothing before or after it.
  EXPECT_TRUE(std::regex_match(version.out, std::regex("rowprobe-history \\d+\\.\\d+(\\.\\d+)*\n")))
      << version.out;
  // Help that was asked for goes to standard output with status 0, while an unknown option gets a
  // hint on standard error and status 2.
  const ProcessResult help = history({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: rowprobe-history [options] [DIR|FILE...]\n"));
}

}  // namespace
