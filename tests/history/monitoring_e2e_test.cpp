// Monitoring end to end, as an operator runs it: probe directories under one root, real
// rowprobe runs against the test server (dated with faketime), a server that stops answering
// and a probe that never reached its server. Then check mode, the Prometheus file, the
// shipped alert rules under promtool, a Pushgateway on loopback, and the plugin parser.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/harness.h"

namespace {

using testing_support::ProcessResult;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;
const auto& lines = testing_support::splitLines;

// A loopback port nothing listens on: bound, then closed.
int deadPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t size = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
  close(fd);
  return ntohs(addr.sin_port);
}

// The value of one label in a 'name: "value", ...' list.
std::string labelValue(const std::string& labels, const std::string& name) {
  const size_t at = labels.find(name + ": \"") + name.size() + 3;
  return labels.substr(at, labels.find('"', at) - at);
}

bool have(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// The directory with promtool in it, from scripts/promtool.sh; empty when there is none.
std::string promtoolDir() {
  if (have("promtool")) return "";
  const std::string cache = "/var/cache/rowprobe-tools/bin";
  return access((cache + "/promtool").c_str(), X_OK) == 0 ? cache : "";
}

std::string promtool() {
  const std::string dir = promtoolDir();
  if (dir.empty()) return have("promtool") ? "promtool" : "";
  return dir + "/promtool";
}

class MonitoringEndToEnd : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!testing_support::testServerPort() || !have("faketime")) return;
    root_ = new TempDir();
    table_ = "monitoring_probe_" + std::to_string(getpid());
    // The calm runs sleep 50 ms, so the jitter of a loaded machine stays far below the slow
    // rule's factor of 3 against them; the slow run sleeps 300 ms.
    sql("CREATE OR REPLACE TABLE " + table_ +
        " (id INT PRIMARY KEY, v INT, s DOUBLE); INSERT INTO " + table_ + " VALUES (1, 1, 0.05);");
    const std::string query = "SELECT id, v, SLEEP(s) FROM " + table_ + " ORDER BY id";
    for (const char* probe : {"orders", "replica", "never", "travel"}) {
      ASSERT_EQ(mkdir(root_->file(probe).c_str(), 0755), 0);
      testing_support::TestConfig config;
      config.query = query;
      if (std::string(probe) == "never") config.port = std::to_string(deadPort());
      writeFile(root_->file(std::string(probe) + "/config.yaml"),
                testing_support::configYaml(config));
    }
    run("orders", "2026-03-01 10:00:00");
    run("orders", "2026-03-02 10:00:00");
    run("replica", "2026-03-02 10:00:30");
    run("never", "2026-03-02 10:01:00", false);
    *calm_ = prometheusAt("2026-03-02 10:05:00");
    const ProcessResult calmCheck = history({"--check", root_->path()}, "2026-03-02 10:05:00");
    *calmCheck_ = calmCheck.out;
    calmCheckExit_ = calmCheck.exitCode;

    // The next run is slow and its result changed; then the server goes away.
    sql("UPDATE " + table_ + " SET v = 2, s = 0.3;");
    run("orders", "2026-03-08 10:00:00");
    *alarm_ = prometheusAt("2026-03-08 10:05:00");
    testing_support::TestConfig gone;
    gone.query = query;
    gone.port = std::to_string(deadPort());
    writeFile(root_->file("orders/config.yaml"), testing_support::configYaml(gone));
    run("orders", "2026-03-08 10:15:00", false);

    // A probe whose host changes zone between runs: 22:00Z r3, then 01:00Z r4 (still the
    // 10th where it was written), then 00:30Z r3 in the next day's file.
    sql("UPDATE " + table_ + " SET v = 3, s = 0;");
    run("travel", "2026-03-10 23:00:00", true, "TZ=CET-1");
    sql("UPDATE " + table_ + " SET v = 4;");
    run("travel", "2026-03-10 20:00:00", true, "TZ=EST5");
    sql("UPDATE " + table_ + " SET v = 3;");
    run("travel", "2026-03-11 01:30:00", true, "TZ=CET-1");
  }

  static void TearDownTestSuite() {
    if (root_ == nullptr) return;
    sql("DROP TABLE IF EXISTS " + table_ + ";");
    delete root_;
    root_ = nullptr;
  }

  void SetUp() override {
    if (root_ == nullptr) GTEST_SKIP() << "no test server or no faketime";
  }

  static void sql(const std::string& statements) {
    testing_support::adminSql("USE rowprobe_test; " + statements);
  }

  static void run(const std::string& probe, const std::string& when, bool succeeds = true,
                  const std::string& zone = "TZ=UTC") {
    std::vector<std::string> env = testing_support::preloadEnv;
    env.push_back(zone);
    const ProcessResult r = testing_support::runProcess(
        {"faketime", "-f", "@" + when, testing_support::rowprobeBinary()}, root_->file(probe), env,
        120);
    if (succeeds) {
      ASSERT_EQ(r.exitCode, 0) << probe << " " << when << "\n" << r.err;
    } else {
      ASSERT_NE(r.exitCode, 0) << probe << " " << when;
    }
  }

  // rowprobe-history at a given time (UTC), or at the real time.
  static ProcessResult history(const std::vector<std::string>& args, const std::string& when = "") {
    std::vector<std::string> argv;
    if (!when.empty()) argv = {"faketime", "-f", "@" + when};
    argv.push_back(ROWPROBE_HISTORY_BIN);
    argv.insert(argv.end(), args.begin(), args.end());
    return testing_support::runProcess(argv, root_->path(), testing_support::preloadEnv, 120);
  }

  static std::string prometheusAt(const std::string& when) {
    const ProcessResult r = history({"--format", "prometheus", root_->path()}, when);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
  }

  static TempDir* root_;
  static std::string table_;
  static std::string* calm_;       // the Prometheus export with every probe well
  static std::string* calmCheck_;  // check mode then
  static std::string* alarm_;      // after the slow run with a changed result
  static int calmCheckExit_;
};

int MonitoringEndToEnd::calmCheckExit_ = -1;

TempDir* MonitoringEndToEnd::root_ = nullptr;
std::string MonitoringEndToEnd::table_;
std::string* MonitoringEndToEnd::calm_ = new std::string();
std::string* MonitoringEndToEnd::calmCheck_ = new std::string();
std::string* MonitoringEndToEnd::alarm_ = new std::string();

TEST_F(MonitoringEndToEnd, TwoProbesOfOneQueryOnOneServerStayTwoSeries) {
  const ProcessResult r = history({"--until", "2026-03-02", root_->path()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("\n  probe orders, server 127.0.0.1, database rowprobe_test, 2026-03-01 "
                       "to 2026-03-02, 2 runs\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\n  probe replica, server 127.0.0.1, database rowprobe_test, 2026-03-02, "
                       "1 run\n"),
            std::string::npos);
  EXPECT_EQ(r.out.find("result changes ("), std::string::npos) << r.out;  // none crosses probes
  const ProcessResult json = history({"--format", "json", "--until", "2026-03-02", root_->path()});
  EXPECT_EQ(lines(json.out).size(), 3u);
  EXPECT_NE(json.out.find("{\"probe\":\"replica\","), std::string::npos) << json.out;
}

TEST_F(MonitoringEndToEnd, AProbeThatNeverRanIsUnknownInItsOwnLineAndInThePrometheusFile) {
  const std::vector<std::string> check = lines(*calmCheck_);
  // The travel probe has not run yet either.
  ASSERT_EQ(check.size(), 5u) << *calmCheck_;
  EXPECT_TRUE(check[0].starts_with("UNKNOWN: 4 probes: 2 unknown, 2 ok | ")) << check[0];
  EXPECT_EQ(check[1], "UNKNOWN: never: no run records");
  EXPECT_TRUE(check[2].starts_with("OK: orders: ")) << check[2];
  EXPECT_TRUE(check[3].starts_with("OK: replica: ")) << check[3];
  EXPECT_EQ(check[4], "UNKNOWN: travel: no run records");
  EXPECT_EQ(calmCheckExit_, 3);
  EXPECT_NE(calm_->find("\nrowprobe_probe_series{probe=\"never\"} 0\n"), std::string::npos)
      << *calm_;
  EXPECT_NE(calm_->find("\nrowprobe_probe_series{probe=\"orders\"} 1\n"), std::string::npos);
  EXPECT_EQ(calm_->find("rowprobe_probe_last_run_start_time_seconds{probe=\"never\"}"),
            std::string::npos);
}

TEST_F(MonitoringEndToEnd, AProbeWhoseServerStoppedGoesCriticalOnceItsLastRunAges) {
  const std::vector<std::string> args = {"--check",         "--max-age", "45m",
                                         "--result-change", "ignore",    root_->file("orders")};
  const ProcessResult fresh = history(args, "2026-03-08 10:40:00");
  EXPECT_EQ(fresh.exitCode, 0) << fresh.out;
  const ProcessResult stale = history(args, "2026-03-08 10:50:00");
  EXPECT_EQ(stale.exitCode, 2) << stale.out;
  EXPECT_NE(stale.out.find("\nCRITICAL: orders: no run since 2026-03-08T10:00:00Z (more than "
                           "45m0s ago); "),
            std::string::npos)
      << stale.out;
  EXPECT_NE(stale.out.find("'orders age'=3000s;;2700;0"), std::string::npos) << stale.out;
}

TEST_F(MonitoringEndToEnd, ChangesAreInTimeOrderWhateverOrderTheFilesAreNamedIn) {
  std::vector<std::string> files;
  for (const std::string& name : testing_support::listDir(root_->file("travel")))
    if (name.starts_with("rowprobe_")) files.push_back(root_->file("travel/" + name));
  ASSERT_EQ(files.size(), 2u);
  const ProcessResult byDirectory = history({root_->file("travel")});
  ASSERT_EQ(byDirectory.exitCode, 0) << byDirectory.err;
  EXPECT_NE(byDirectory.out.find("  result changes (1):\n    2026-03-11T01:30:00+01:00  "),
            std::string::npos)
      << byDirectory.out;
  EXPECT_NE(byDirectory.out.find("  last run "), std::string::npos);
  EXPECT_NE(byDirectory.out.find(" at 2026-03-10T20:00:00-05:00: "), std::string::npos);
  std::sort(files.begin(), files.end());
  std::reverse(files.begin(), files.end());
  EXPECT_EQ(history(files).out, byDirectory.out);
  std::vector<std::string> twice = {files[1], files[0], files[1]};
  EXPECT_EQ(history(twice).out, byDirectory.out);  // a file named twice is read once

  const ProcessResult check = history({"--check", root_->file("travel")});
  EXPECT_NE(check.out.find(" at 2026-03-10T20:00:00-05:00, 1 row, result changed from "),
            std::string::npos)
      << check.out;
}

// The shipped rules, checked and unit-tested with series from the two exports above: each
// sample becomes an input series that holds its value.
TEST_F(MonitoringEndToEnd, AlertRulesFireOnRealExportsAndStayQuietOtherwise) {
  const std::string tool = promtool();
  if (tool.empty()) GTEST_SKIP() << "promtool not found (scripts/promtool.sh fetches it)";
  const std::string rules =
      std::string(ROWPROBE_SOURCE_DIR) + "/packaging/examples/rowprobe-alerts.yml";
  ASSERT_EQ(std::system((tool + " check rules " + rules + " >/dev/null").c_str()), 0);

  const auto series = [](const std::string& exported, const std::string& values) {
    std::string out;
    for (const std::string& line : lines(exported)) {
      if (line.empty() || line[0] == '#') continue;
      const size_t space = line.rfind(' ');
      out += "      - series: '" + line.substr(0, space) + "'\n        values: '" +
             line.substr(space + 1) + values + "'\n";
    }
    return out;
  };
  const auto sampleOf = [](const std::string& exported, const std::string& name) {
    const size_t at = exported.find("\n" + name);
    const size_t space = exported.find(' ', at);
    return std::stoll(exported.substr(space + 1, exported.find('\n', space) - space - 1));
  };
  // The evaluation clock starts at 0, so a group's interval is set to put its second sample
  // at the moment asked for: the probe's last start plus the age wanted.
  const int64_t calmStart =
      sampleOf(*calm_, "rowprobe_probe_last_run_start_time_seconds{probe=\"orders\"}");
  const int64_t alarmStart =
      sampleOf(*alarm_, "rowprobe_probe_last_run_start_time_seconds{probe=\"orders\"}");
  const std::string labels = [&] {
    const std::string name = "rowprobe_last_run_result_changed{";
    const size_t at = alarm_->find("\n" + name + "probe=\"orders\"");
    const size_t open = at + 1 + name.size();
    std::string text = alarm_->substr(open, alarm_->find('}', open) - open);
    for (size_t eq; (eq = text.find('=')) != std::string::npos;) text.replace(eq, 1, ": ");
    return text;
  }();

  // One file per evaluation step: promtool evaluates every step from 0 to the last time.
  struct Expect {
    std::string at, alert, firing;  // firing: the exp_alerts list, "[]" for none
  };
  TempDir work;
  int files = 0;
  const auto runTest = [&](const std::string& step, const std::string& exported,
                           const std::string& values, const std::vector<Expect>& expects) {
    std::ostringstream test;
    test << "rule_files:\n  - " << rules << "\nevaluation_interval: " << step
         << "\ntests:\n  - interval: " << step << "\n    input_series:\n"
         << series(exported, values) << "    alert_rule_test:\n";
    for (const Expect& e : expects)
      test << "      - eval_time: " << e.at << "\n        alertname: " << e.alert
           << "\n        exp_alerts:" << e.firing << "\n";
    const std::string file = work.file("rules_test" + std::to_string(++files) + ".yml");
    writeFile(file, test.str());
    const ProcessResult r =
        testing_support::runProcess({tool, "test", "rules", file}, work.path(), {}, 120);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err << "\n" << test.str();
  };
  // The alerts expected, each with its labels and the annotations the rules give it.
  const std::string where =
      "Query " + labelValue(labels, "query_hash") + " on 127.0.0.1/rowprobe_test";
  const auto firing = [&](const std::string& alert, const std::vector<std::string>& probes) {
    std::string out;
    for (const std::string& probe : probes) {
      const bool perSeries = alert == "RowprobeSlowRun" || alert == "RowprobeResultChanged";
      const std::string summary = alert == "RowprobeProbeStale"      ? " has not run for 45 minutes"
                                  : alert == "RowprobeProbeNeverRan" ? " has never run"
                                  : alert == "RowprobeSlowRun"
                                      ? ": the last run took over 3 times its 7-day median"
                                      : ": the query's result changed";
      out += "\n          - exp_labels: {severity: ";
      out += alert == "RowprobeProbeStale" ? "critical" : "warning";
      out += ", " + (perSeries ? labels : "probe: " + probe) + "}";
      out += "\n            exp_annotations:\n              summary: \"Rowprobe probe " + probe +
             summary + "\"\n              description: \"" +
             (perSeries ? where : "See journalctl -u rowprobe@" + probe + ".service") + "\"";
    }
    return out;
  };
  // Ten minutes after the calm runs nothing is stale, slow or changed.
  const std::string calmSoon = std::to_string(calmStart + 600) + "s";
  runTest(calmSoon, *calm_, "+0x1",
          {{calmSoon, "RowprobeProbeStale", " []"},
           {calmSoon, "RowprobeSlowRun", " []"},
           {calmSoon, "RowprobeResultChanged", " []"}});
  // The probe that never ran: pending at first, firing once it has stayed so.
  runTest("1m", *calm_, "+0x90",
          {{"10m", "RowprobeProbeNeverRan", " []"},
           {"60m", "RowprobeProbeNeverRan", firing("RowprobeProbeNeverRan", {"never", "travel"})},
           {"60m", "RowprobeResultChanged", " []"}});
  // An hour after the calm runs both probes that ran are stale.
  const std::string calmLate = std::to_string(calmStart + 3600) + "s";
  runTest(calmLate, *calm_, "+0x1",
          {{calmLate, "RowprobeProbeStale", firing("RowprobeProbeStale", {"orders", "replica"})}});
  // After the slow run whose result changed: both fire for its series; the replica, six days
  // without a run, is stale, the probe that just ran is not.
  const std::string alarmSoon = std::to_string(alarmStart + 300) + "s";
  runTest(alarmSoon, *alarm_, "+0x1",
          {{alarmSoon, "RowprobeSlowRun", firing("RowprobeSlowRun", {"orders"})},
           {alarmSoon, "RowprobeResultChanged", firing("RowprobeResultChanged", {"orders"})},
           {alarmSoon, "RowprobeProbeStale", firing("RowprobeProbeStale", {"replica"})}});
}

// The Pushgateway route: the export on standard output, pushed with curl, served back.
TEST_F(MonitoringEndToEnd, APushgatewayTakesTheExport) {
  if (!have("prometheus-pushgateway") || !have("curl"))
    GTEST_SKIP() << "prometheus-pushgateway or curl not installed";
  const std::string address = "127.0.0.1:" + std::to_string(deadPort());
  const pid_t gateway = fork();
  ASSERT_GE(gateway, 0);
  if (gateway == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execlp("prometheus-pushgateway", "prometheus-pushgateway",
           ("--web.listen-address=" + address).c_str(), "--persistence.file=", nullptr);
    _exit(127);
  }
  const std::string url = "http://" + address + "/metrics/job/rowprobe";
  bool up = false;
  for (int i = 0; i < 100 && !up; ++i) {  // ten seconds at the most
    up = std::system(("curl -sf -o /dev/null http://" + address + "/-/ready").c_str()) == 0;
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (up) {
    TempDir work;
    writeFile(work.file("push.sh"), "set -e\n'" + std::string(ROWPROBE_HISTORY_BIN) +
                                        "' --format prometheus '" + root_->path() +
                                        "' | curl -sf --data-binary @- '" + url + "'\n");
    const ProcessResult push = testing_support::runProcess(
        {"faketime", "-f", "@2026-03-08 10:05:00", "sh", work.file("push.sh")}, work.path(),
        testing_support::preloadEnv, 60);
    EXPECT_EQ(push.exitCode, 0) << push.out << push.err;
    const ProcessResult served = testing_support::runProcess(
        {"curl", "-sf", "http://" + address + "/metrics"}, work.path(), {}, 60);
    EXPECT_NE(
        served.out.find("rowprobe_probe_series{instance=\"\",job=\"rowprobe\",probe=\"never\"} 0"),
        std::string::npos)
        << served.out;
    EXPECT_NE(served.out.find("rowprobe_last_run_result_changed{database=\"rowprobe_test\","
                              "instance=\"\",job=\"rowprobe\",probe=\"orders\","),
              std::string::npos);
  }
  kill(gateway, SIGTERM);
  waitpid(gateway, nullptr, 0);
  ASSERT_TRUE(up) << "the Pushgateway did not start on " << address;
}

// Performance data as the monitoring plugins' own Perl parser reads it, and as ours does.
TEST_F(MonitoringEndToEnd, PerformanceDataParsesAsMonitoringPluginsReadIt) {
  const ProcessResult check =
      history({"--check", "-w", "100ms", "-c", "1s", "--max-age", "45m", root_->path()},
              "2026-03-08 10:05:00");
  const std::string first = check.out.substr(0, check.out.find('\n'));
  const size_t bar = first.find(" | ");
  ASSERT_NE(bar, std::string::npos) << check.out;
  const std::string perf = first.substr(bar + 3);

  // Ours: 'label'=value[unit];warn;crit;min, space-separated.
  std::vector<std::string> ours;
  for (size_t at = 0; at < perf.size();) {
    ASSERT_EQ(perf[at], '\'') << perf.substr(at);
    const size_t close = perf.find('\'', at + 1);
    const std::string label = perf.substr(at + 1, close - at - 1);
    ASSERT_EQ(perf[close + 1], '=');
    const size_t end = std::min(perf.find(' ', close), perf.size());
    const std::string value = perf.substr(close + 2, end - close - 2);
    const size_t semicolon = value.find(';');
    std::string number = value.substr(0, semicolon), unit;
    while (!number.empty() && !std::isdigit(static_cast<unsigned char>(number.back()))) {
      unit.insert(unit.begin(), number.back());
      number.pop_back();
    }
    EXPECT_EQ(number.find_first_not_of("0123456789."), std::string::npos) << value;
    std::vector<std::string> parts;
    std::stringstream rest(value.substr(semicolon + 1));
    for (std::string part; std::getline(rest, part, ';');) parts.push_back(part);
    parts.resize(3);
    ours.push_back(label + "|" + number + "|" + unit + "|" + parts[0] + "|" + parts[1] + "|" +
                   parts[2]);
    at = end + 1;
  }
  EXPECT_EQ(ours.size(), 9u) << perf;                              // three for each probe that ran
  ASSERT_TRUE(ours[0].starts_with("orders time|0.3")) << ours[0];  // the slow run, SLEEP(0.3)
  EXPECT_TRUE(ours[0].ends_with("|s|0.1|1|0")) << ours[0];

  if (std::system("perl -MMonitoring::Plugin::Performance -e 1 2>/dev/null") != 0)
    GTEST_SKIP() << "Monitoring::Plugin (libmonitoring-plugin-perl) not installed";
  TempDir work;
  writeFile(work.file("perf.txt"), perf);
  writeFile(work.file("parse.pl"),
            "use Monitoring::Plugin::Performance use_die => 1;\n"
            "open(my $f, '<', $ARGV[0]) or die; my $text = <$f>;\n"
            "for my $p (Monitoring::Plugin::Performance->parse_perfstring($text)) {\n"
            "  my ($w, $c) = ($p->threshold->warning, $p->threshold->critical);\n"
            "  print join('|', $p->label, $p->value, $p->uom,\n"
            "    $w->is_set ? $w->end : '', $c->is_set ? $c->end : '', $p->min // ''), \"\\n\";\n"
            "}\n");
  const ProcessResult perl = testing_support::runProcess(
      {"perl", work.file("parse.pl"), work.file("perf.txt")}, work.path(), {}, 60);
  ASSERT_EQ(perl.exitCode, 0) << perl.err;
  std::vector<std::string> theirs = lines(perl.out);
  // Perl prints numbers in its own way (0.30 as 0.3): compare as numbers where they differ.
  ASSERT_EQ(theirs.size(), ours.size()) << perl.out;
  for (size_t i = 0; i < ours.size(); ++i) {
    std::vector<std::string> a, b;
    std::stringstream sa(ours[i]), sb(theirs[i]);
    for (std::string p; std::getline(sa, p, '|');) a.push_back(p);
    for (std::string p; std::getline(sb, p, '|');) b.push_back(p);
    a.resize(6);
    b.resize(6);
    EXPECT_EQ(a[0], b[0]);
    EXPECT_EQ(a[2], b[2]) << ours[i] << " / " << theirs[i];
    for (size_t k : {1u, 3u, 4u, 5u}) {
      if (a[k].empty() || b[k].empty()) {
        EXPECT_EQ(a[k], b[k]) << ours[i] << " / " << theirs[i];
      } else {
        EXPECT_DOUBLE_EQ(std::stod(a[k]), std::stod(b[k])) << ours[i] << " / " << theirs[i];
      }
    }
  }
}

}  // namespace
