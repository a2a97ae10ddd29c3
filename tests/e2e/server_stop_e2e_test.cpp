// The real binary when a wait ends the run: the query a read time-out leaves running is
// stopped on the server by a KILL QUERY on a second connection, the limit the server itself
// enforces with max-statement-time, the option each time-out's line names, and the address
// in the line of a connection that broke. Against the test MariaDB (plain and TLS), the
// scripted server for a MySQL greeting and broken streams, and local listeners.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "fake_server/fake_server_process.h"
#include "support/harness.h"
#include "support/listeners.h"
#include "support/tls_certs.h"

using namespace testing_support;
using fake_test::FakeServer;

namespace {

using Clock = std::chrono::steady_clock;

// Starting a process and a login on a loaded machine: generous on purpose.
constexpr double kMargin = 3.0;
// The bound of the second connection when no connect-timeout is set.
constexpr double kKillBound = 1.0;

// A text no other test's statement holds, to find this run's session on the server.
std::string uniqueMarker(const char* what) {
  static int counter = 0;
  return std::string("probe_") + what + "_" + std::to_string(getpid()) + "_" +
         std::to_string(++counter);
}

struct RunResult {
  ProcessResult result;
  double seconds = 0;
  std::vector<std::string> files;  // the run directory's content afterwards
};

RunResult runIn(const TestConfig& config) {
  TempDir dir;
  std::filesystem::copy_file(certDir() + "/ca.pem", dir.file("ca.pem"));
  writeFile(dir.file("config.yaml"), configYaml(config));
  RunResult run;
  auto start = Clock::now();
  run.result = runRowprobe(dir.path(), {}, 90);
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.files = listDir(dir.path());
  return run;
}

bool hasStatisticsFile(const RunResult& run) {
  for (const std::string& f : run.files) {
    if (f.rfind("rowprobe_", 0) == 0) return true;
  }
  return false;
}

std::string reportValue(const std::string& out, const std::string& label) {
  size_t at = out.find("\n" + label + ": ");
  if (at == std::string::npos) return "";
  at += label.size() + 3;
  return out.substr(at, out.find('\n', at) - at);
}

// The "[mysql] " lines of standard error, each without its time stamp.
std::vector<std::string> diagnostics(const ProcessResult& r) {
  std::vector<std::string> out;
  const std::regex line(R"(^\[mysql\] \d{4}/\d\d/\d\d \d\d:\d\d:\d\d (.*)$)");
  for (const std::string& l : splitLines(r.err)) {
    std::smatch m;
    if (std::regex_match(l, m, line)) out.push_back(m[1]);
  }
  return out;
}

std::string timeoutText(const char* op, int port, const std::string& option) {
  return std::string(op) + " tcp 127.0.0.1:" + std::to_string(port) + ": i/o timeout (" + option +
         ")";
}

// The server's general log in a table while a test runs, as it was before afterwards.
class GeneralLog {
 public:
  GeneralLog() {
    std::vector<std::string> was =
        splitLines(adminSql("SELECT @@global.general_log, @@global.log_output;"));
    if (!was.empty()) before_ = was[0];
    adminSql("SET GLOBAL log_output = 'TABLE'; SET GLOBAL general_log = 1;");
  }
  ~GeneralLog() {
    const size_t tab = before_.find('\t');
    if (tab == std::string::npos) return;
    try {
      adminSql("SET GLOBAL general_log = " + before_.substr(0, tab) +
               "; SET GLOBAL log_output = '" + before_.substr(tab + 1) + "';");
    } catch (...) {
    }
  }
  GeneralLog(const GeneralLog&) = delete;
  GeneralLog& operator=(const GeneralLog&) = delete;

  // The server's id of the session of user rp whose statement held the text.
  static std::string sessionWith(const std::string& text) {
    std::vector<std::string> ids = splitLines(
        adminSql("SELECT thread_id FROM mysql.general_log WHERE user_host LIKE 'rp[rp]%' AND "
                 "command_type = 'Query' AND argument LIKE '%" +
                 text + "%' LIMIT 1;"));
    return ids.empty() ? "" : ids[0];
  }
  // The statements that session sent, in order.
  static std::vector<std::string> statementsOf(const std::string& session) {
    return splitLines(adminSql(
        "SELECT argument FROM mysql.general_log WHERE command_type = 'Query' AND thread_id = " +
        session + ";"));
  }

 private:
  std::string before_;
};

// How many statements holding the text the server is still running, asked over a session
// of the user that ran them (which sees its own sessions).
int runningWith(int port, const std::string& user, const std::string& password, bool tls,
                const std::string& text) {
  std::vector<std::string> argv = {"mariadb",
                                   "--no-defaults",
                                   "-h127.0.0.1",
                                   "-P" + std::to_string(port),
                                   "--protocol=tcp",
                                   "-u" + user,
                                   "--password=" + password,
                                   "-N",
                                   "-B"};
  argv.push_back(tls ? "--ssl" : "--skip-ssl");
  argv.push_back("-e");
  argv.push_back(
      "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID <> CONNECTION_ID() AND "
      "INFO LIKE '%" +
      text + "%'");
  ProcessResult r = runProcess(argv, "/", {}, 30);
  if (r.exitCode != 0) return -1;
  return std::atoi(r.out.c_str());
}

struct KillCase {
  const char* name;
  bool tls;
  std::string user, password, options;
};

class TestServers : public testing::Test {
 protected:
  void SetUp() override {
    if (!testServerPort()) GTEST_SKIP() << "no test server";
  }
};

// SLEEP(30) outlasts the read time-out: the run ends after about a second with the time-out's
// text; a second short connection has sent KILL QUERY, so the server stops the statement at
// once instead of sleeping on. Over TLS the second connection is encrypted like the first
// (the account accepts nothing else).
TEST_F(TestServers, ReadTimeoutStopsTheQueryOnTheServer) {
  std::vector<KillCase> cases = {{"plain", false, "rp", "rp-secret", "read-timeout=1s"}};
  if (tlsServerPort()) {
    cases.push_back({"TLS", true, "rp_ssl", "ssl-secret",
                     "ssl-mode=VERIFY_IDENTITY&ssl-ca=ca.pem&read-timeout=1s"});
  }
  GeneralLog log;
  for (const KillCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int port = c.tls ? *tlsServerPort() : *testServerPort();
    const std::string marker = uniqueMarker("kill");
    TestConfig config;
    config.port = std::to_string(port);
    config.user = c.user;
    config.password = c.password;
    config.database = "rowprobe_test?" + c.options;
    config.query = "SELECT SLEEP(30) AS " + marker;
    RunResult run = runIn(config);
    const auto ended = Clock::now();

    EXPECT_EQ(run.result.exitCode, 1) << run.result.err;
    EXPECT_EQ(fatalText(run.result), timeoutText("read", port, "read-timeout=1s"))
        << run.result.err;
    EXPECT_FALSE(hasStatisticsFile(run));
    EXPECT_GE(run.seconds, 0.9);
    EXPECT_LT(run.seconds, 1.0 + kKillBound + kMargin);
    std::vector<std::string> lines = diagnostics(run.result);
    ASSERT_EQ(lines.size(), 1u) << run.result.err;
    std::smatch sent;
    ASSERT_TRUE(std::regex_match(lines[0], sent,
                                 std::regex(R"(KILL QUERY (\d+) sent on a second connection)")))
        << lines[0];

    // Bounded: the statement is gone well within the second the kill may take.
    int running = -1;
    for (int i = 0; i < 30; ++i) {
      running = runningWith(port, c.user, c.password, c.tls, marker);
      if (running == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(running, 0) << "still running "
                          << std::chrono::duration<double>(Clock::now() - ended).count()
                          << " s after the run";

    if (c.tls) continue;  // the general log is read on the plain server
    // The second session named the first one's id and sent nothing else.
    const std::string first = GeneralLog::sessionWith(marker);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(sent[1].str(), first);
    const std::string killer = GeneralLog::sessionWith("KILL QUERY " + first);
    ASSERT_FALSE(killer.empty());
    EXPECT_EQ(GeneralLog::statementsOf(killer), std::vector<std::string>{"KILL QUERY " + first});
  }
}

// The server stops the statement itself after max-statement-time: its own error reaches the
// failure line, and the limit is the first statement of the session. MariaDB sends the
// result's column definitions before it notices, so the run is one stopped part-way: the
// report and record of no rows, then the failure line. Without the option, the session holds
// only the program's own statements.
TEST_F(TestServers, MaxStatementTimeIsEnforcedByTheServer) {
  GeneralLog log;
  const std::string limited = uniqueMarker("limited");
  TestConfig config;
  config.database = "rowprobe_test?max-statement-time=1s";
  config.query = "SELECT SLEEP(30) AS " + limited;
  RunResult run = runIn(config);
  EXPECT_EQ(run.result.exitCode, 1) << run.result.err;
  EXPECT_EQ(fatalText(run.result),
            "Error 1969 (70100): Query execution was interrupted (max_statement_time exceeded)")
      << run.result.err;
  EXPECT_EQ(reportValue(run.result.out, "Number of Rows Returned"), "0");
  EXPECT_TRUE(hasStatisticsFile(run));
  EXPECT_GE(run.seconds, 0.9);
  EXPECT_LT(run.seconds, 1.0 + kMargin);
  EXPECT_EQ(diagnostics(run.result), std::vector<std::string>{});  // a server's error: no kill
  const std::string isolation = "SET SESSION TRANSACTION ISOLATION LEVEL READ UNCOMMITTED";
  const std::string session = GeneralLog::sessionWith(limited);
  ASSERT_FALSE(session.empty());
  EXPECT_EQ(
      GeneralLog::statementsOf(session),
      (std::vector<std::string>{"SET SESSION max_statement_time=1", isolation, config.query}));

  // A fraction of a second is sent as one; without the option nothing is set.
  const struct {
    const char* marker;
    const char* database;
    std::vector<std::string> limit;  // sent ahead of the isolation level
  } others[] = {
      {"fraction",
       "rowprobe_test?max-statement-time=2500ms",
       {"SET SESSION max_statement_time=2.5"}},
      {"unlimited", "rowprobe_test", {}},
  };
  for (const auto& c : others) {
    SCOPED_TRACE(c.marker);
    const std::string marker = uniqueMarker(c.marker);
    config.database = c.database;
    config.query = "SELECT 1 AS " + marker;
    run = runIn(config);
    EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
    EXPECT_TRUE(hasStatisticsFile(run));
    std::vector<std::string> sent = c.limit;
    sent.insert(sent.end(), {isolation, config.query});
    EXPECT_EQ(GeneralLog::statementsOf(GeneralLog::sessionWith(marker)), sent);
  }
}

// The COM_QUERY texts a session of the scripted server received, in order.
std::vector<std::string> queriesOf(const FakeServer& server, int connection) {
  std::vector<std::string> out;
  for (const fake_test::LoggedPacket& p : server.packets()) {
    if (p.connection == connection && p.seq == 0 && !p.payload.empty() && p.payload[0] == 0x03) {
      out.push_back(p.payload.substr(1));
    }
  }
  return out;
}

// A MySQL server (its greeting names no MariaDB) takes the limit as max_execution_time in
// milliseconds; the scripted server answers as MySQL does, which the mariadb client confirms.
TEST(ScriptedServer, MaxStatementTimeOnMySqlIsMaxExecutionTime) {
  const char* kStopped =
      "Error 3024 (HY000): Query execution was interrupted, maximum statement execution time "
      "exceeded";
  {
    SCOPED_TRACE("the mariadb client");
    if (runProcess({"mariadb", "--version"}, "/", {}, 10).exitCode != 0) {
      GTEST_SKIP() << "no mariadb client";
    }
    FakeServer server({"--scenario", "execution-limit"});
    ProcessResult r =
        runProcess({"mariadb", "--no-defaults", "-h127.0.0.1", "-P" + std::to_string(server.port()),
                    "--protocol=tcp", "--skip-ssl", "-uu", "--password=p", "-N", "-e",
                    "SET SESSION max_execution_time=700; SELECT SLEEP(30)"},
                   "/", {}, 30);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(std::string("ERROR 3024 (HY000) at line 1: ") + (kStopped + 20)),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(server.logHas("note 1 execution limit 700"));
    EXPECT_TRUE(server.logHas("note 1 stopped by the execution limit"));
  }
  FakeServer limited({"--scenario", "execution-limit"});
  RunResult run = runIn(scriptedServerConfig(limited.port(), "max-statement-time=700ms"));
  EXPECT_EQ(run.result.exitCode, 1) << run.result.err;
  EXPECT_EQ(fatalText(run.result), kStopped) << run.result.err;
  EXPECT_FALSE(hasStatisticsFile(run));
  EXPECT_EQ(queriesOf(limited, 1),
            (std::vector<std::string>{"SET SESSION max_execution_time=700", "SELECT 1"}));

  // Nothing extra without the option.
  FakeServer unlimited({"--scenario", "execution-limit"});
  TestConfig config = scriptedServerConfig(unlimited.port(), "");
  config.database = "d";
  run = runIn(config);
  EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
  EXPECT_EQ(queriesOf(unlimited, 1), std::vector<std::string>{"SELECT 1"});
}

// Each time-out's line says which option ended the wait: connect-timeout covers the whole
// login even where read-timeout is set too, and read-timeout alone bounds the login's waits.
TEST(TimeOutTexts, EachNamesItsOption) {
  struct Case {
    const char* name;
    int which;  // 0 silent listener, 1 full backlog, 2 stalling server
    std::string options;
    std::string op, named;
    std::string rows;
  } cases[] = {
      {"connect-timeout in the login", 0, "connect-timeout=1s", "read", "connect-timeout=1s", ""},
      {"connect-timeout with read-timeout", 0, "read-timeout=10s&connect-timeout=1500ms", "read",
       "connect-timeout=1.5s", ""},
      {"read-timeout bounding the login", 0, "read-timeout=1", "read", "read-timeout=1s", ""},
      {"connect-timeout in the dial", 1, "connect-timeout=800ms", "dial", "connect-timeout=800ms",
       ""},
      {"read-timeout in the rows after a connect-timeout", 2,
       "connect-timeout=5s&read-timeout=1.25", "read", "read-timeout=1.25s", "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SilentListener silent;
    FullBacklogListener full;
    ASSERT_TRUE(full.full()) << "the accept queue could not be filled";
    FakeServer stalling({"--scenario", "stall-rows", "--rows", "2"});
    const int port = c.which == 0 ? silent.port() : c.which == 1 ? full.port() : stalling.port();
    RunResult run = runIn(scriptedServerConfig(port, c.options));
    EXPECT_EQ(run.result.exitCode, 1) << run.result.err;
    EXPECT_EQ(fatalText(run.result), timeoutText(c.op.c_str(), port, c.named)) << run.result.err;
    EXPECT_EQ(reportValue(run.result.out, "Number of Rows Returned"), c.rows);
    // A time-out in the login leaves nothing running on the server: no second connection.
    if (c.which != 2) {
      EXPECT_EQ(diagnostics(run.result), std::vector<std::string>{});
      EXPECT_EQ(silent.connections(), c.which == 0 ? 1 : 0);
    }
  }
}

// A kill that cannot be sent changes nothing of the run: the stalled scripted server takes
// no second session, so the line says so, and the report, record and failure text are those
// of any time-out in the rows, within the time-out and the kill's bound.
TEST(ScriptedServer, AKillThatCannotBeSentChangesNothing) {
  FakeServer stalling({"--scenario", "stall-rows", "--rows", "2"});
  RunResult run = runIn(scriptedServerConfig(stalling.port(), "read-timeout=1s"));
  EXPECT_EQ(run.result.exitCode, 1) << run.result.err;
  EXPECT_EQ(fatalText(run.result), timeoutText("read", stalling.port(), "read-timeout=1s"));
  EXPECT_EQ(reportValue(run.result.out, "Number of Rows Returned"), "2");
  EXPECT_TRUE(hasStatisticsFile(run));
  EXPECT_LT(run.seconds, 1.0 + kKillBound + kMargin);
  std::vector<std::string> lines = diagnostics(run.result);
  ASSERT_EQ(lines.size(), 1u) << run.result.err;
  EXPECT_EQ(lines[0].rfind("KILL QUERY 1 not sent: ", 0), 0u) << lines[0];
  EXPECT_EQ(stalling.connectionCount(), 1);
}

// A connection that breaks without a time-out fails with "invalid connection"; the line
// before it says where and why.
TEST(ScriptedServer, ABrokenConnectionNamesItsAddress) {
  FakeServer cutting({"--scenario", "cut-rows", "--rows", "2"});
  RunResult run = runIn(scriptedServerConfig(cutting.port(), ""));
  EXPECT_EQ(run.result.exitCode, 1) << run.result.err;
  EXPECT_EQ(fatalText(run.result), "invalid connection");
  EXPECT_EQ(reportValue(run.result.out, "Number of Rows Returned"), "2");
  EXPECT_EQ(diagnostics(run.result),
            std::vector<std::string>{"connection broken: read tcp 127.0.0.1:" +
                                     std::to_string(cutting.port()) + ": unexpected EOF"});
}

}  // namespace
