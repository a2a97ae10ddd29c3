// rowprobe.exe under Wine against the same servers as the Linux binary: the same report
// lines and the same statistics record apart from the time fields, line feeds only, and
// the Windows zone names shown as the zone database's abbreviations.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "fake_server/fake_server_process.h"
#include "support/harness.h"
#include "support/listeners.h"
#include "support/tls_certs.h"

namespace {

using testing_support::ProcessResult;
using testing_support::TempDir;
using testing_support::TestConfig;

// Gives an unset variable and one set to nothing the same result, so callers need a single empty()
// test. The null check must come first: building a std::string from a null pointer is undefined.
std::string envOr(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Reads both paths anew for each test. GTEST_SKIP in SetUp keeps the test body from running, so
// the tests below may use wine_ and exe_ without checking them. Apart from Wine's registry, the
// tests share no state: they make their own directories and scripted servers.
class WineRun : public testing::Test {
 protected:
  void SetUp() override {
    wine_ = envOr("ROWPROBE_WINE");
    exe_ = envOr("ROWPROBE_WINDOWS_EXE");
    if (wine_.empty() || exe_.empty()) GTEST_SKIP() << "no Wine and rowprobe.exe given";
  }
  // rowprobe.exe gets no arguments: it finds config.yaml in its working directory and leaves its
  // statistics file there. Give each successful run a directory of its own, because onlyCsv
  // expects exactly one .csv file in it.
  ProcessResult runWindows(const TempDir& dir, const std::vector<std::string>& env = {}) const {
    return testing_support::runProcess({wine_, exe_}, dir.path(), env, 120);
  }
  // Runs Wine's reg in the test's own prefix; returns its output.
  std::string reg(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {wine_, "reg"};
    argv.insert(argv.end(), args.begin(), args.end());
    TempDir dir;
    const ProcessResult r = testing_support::runProcess(argv, dir.path(), {}, 120);
    // This must be EXPECT: the ASSERT macros return without a value and do not compile in a
    // function that returns a string. A failed reg call is recorded, and the caller still gets
    // whatever was printed.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
  }
  // The value's data as reg query shows it ("    NAME    REG_SZ    DATA").
  std::string regValue(const std::string& key, const std::string& name) const {
    // The captured data may contain spaces and stops before a carriage return or line feed, so "
    // MUI_Std    REG_SZ    Eastern Standard Time\r\n" yields "Eastern Standard Time". A value of
    // another type does not match and comes back as "".
    static const std::regex line(R"(\s+\S+\s+REG_SZ\s+([^\r\n]*))");
    std::smatch m;
    // The output needs a named variable, because the match holds iterators into it; regex_search
    // rejects a temporary string for that reason.
    const std::string out = reg({"query", key, "/v", name});
    return std::regex_search(out, m, line) ? m[1].str() : "";
  }

  std::string wine_;
  std::string exe_;
};

// Splits at line feeds and drops them. Empty lines are kept, so "a\n\nb" gives three entries,
// while a final line feed adds none: "a\n" and "a" both give one. A carriage return stays part of
// its line.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    out.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

// The report and file lines whose values are times: only their form is compared.
const std::regex kFullTime(
    R"((Start|End) Time: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d(\.\d{1,9})? [+-]\d{4} \S+ m=\+\d+\.\d{9})");
// The units are written as alternatives because µ takes two bytes in UTF-8; inside square brackets
// a byte-wise regex would treat it as two separate characters.
const std::regex kDuration(R"(Execution Time: [0-9.]+(ns|µs|ms|s|m|h)+)");
const std::regex kSeconds(R"(Execution Time \(seconds\): \d+\.\d\d)");
// Unlike its neighbours this is not a raw string: \t is a real tab, and the backslashes meant for
// the regex are doubled.
const std::regex kStartingFrom("starting from:\t\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d");
const std::regex kRecord(
    R"((\d+,\w{11},\w{11}),[0-9.]+(ns|µs|ms|s|m|h)+,\d+\.\d\d,)"
    R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d),\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d),(.*))");

// A line with its time values replaced by their kind, so two runs compare equal.
std::string withoutTimes(const std::string& line) {
  // The whole line has to match, so a time in the wrong form is left as it is and shows up as a
  // difference. The label up to the first colon is kept: "Execution Time: 1.5ms" becomes
  // "Execution Time: <time>", which still differs from "Execution Time (seconds): <time>".
  for (const std::regex* time : {&kFullTime, &kDuration, &kSeconds, &kStartingFrom}) {
    if (std::regex_match(line, *time)) return line.substr(0, line.find(':')) + ": <time>";
  }
  std::smatch m;
  if (std::regex_match(line, m, kRecord)) return m[1].str() + ",<times>," + m[6].str();
  return line;
}

// Line feeds, line count and line contents are checked in that order. An ASSERT in here ends this
// function and not the calling test, so compareRuns goes on to its next check after a mismatch.
void expectSameApartFromTimes(const std::string& linux, const std::string& windows,
                              const std::string& what) {
  EXPECT_EQ(windows.find('\r'), std::string::npos) << what << " holds a carriage return";
  const auto a = lines(linux);
  const auto b = lines(windows);
  // The loop below indexes both vectors by the Linux count, so unequal lengths have to stop here.
  // Both texts are printed whole, since a line number means little once a line is missing.
  ASSERT_EQ(a.size(), b.size()) << what << "\n--- Linux\n" << linux << "--- Windows\n" << windows;
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(withoutTimes(b[i]), withoutTimes(a[i])) << what << " line " << i + 1;
  }
}

// Returns the contents of the directory's one .csv file and, on request, its name. With no such
// file the failure is recorded, the result is "" and *name is left untouched. With several, the
// failure is recorded and the first one listed is used.
std::string onlyCsv(const TempDir& dir, std::string* name = nullptr) {
  std::vector<std::string> found;
  for (const std::string& f : testing_support::listDir(dir.path())) {
    // The length test keeps size() - 4 from wrapping around on short names, and a file called just
    // ".csv" does not count.
    if (f.size() > 4 && f.substr(f.size() - 4) == ".csv") found.push_back(f);
  }
  EXPECT_EQ(found.size(), 1u);
  if (found.empty()) return "";
  if (name != nullptr) *name = found[0];
  return testing_support::readFile(dir.file(found[0]));
}

// One run of each binary with the same configuration, compared byte for byte.
// Windows clocks count in 100 ns: at most seven digits of fraction, and a monotonic reading
// of whole 100 ns units plus the 1 that keeps it above zero.
void expectHundredNanosecondClocks(const std::string& out) {
  static const std::regex time(
      R"((Start|End) Time: \S+ \d\d:\d\d:\d\d(\.\d+)? .* m=\+\d+\.(\d{9}))");
  int seen = 0;
  for (const std::string& line : lines(out)) {
    std::smatch m;
    if (!std::regex_match(line, m, time)) continue;
    ++seen;
    // The fraction is optional. When it is absent the group has length 0 and passes.
    EXPECT_LE(m[2].length(), 8) << line;  // the point and seven digits
    // Takes the eighth and ninth digits of the monotonic fraction. In m=+0.012345601 the reading
    // is 12345601 ns, which is 123456 units of 100 ns plus 1, so these digits are "01".
    EXPECT_EQ(m[3].str().substr(7), "01") << line;
  }
  // Lines that do not match are passed over above, so without this count an output with no time
  // lines would pass. Two stands for one start line and one end line.
  EXPECT_EQ(seen, 2) << out;
}

// Takes the Linux run as the reference. If it failed there is nothing to compare with, hence the
// ASSERT; the Windows checks are mostly EXPECTs, so one run can show several differences. ld and
// wd are the directories the two programs ran in.
void compareRuns(const ProcessResult& linux, const ProcessResult& windows, const TempDir& ld,
                 const TempDir& wd, const std::string& what) {
  ASSERT_EQ(linux.exitCode, 0) << what << ": " << linux.err;
  expectHundredNanosecondClocks(windows.out);
  EXPECT_EQ(windows.exitCode, 0) << what << ": " << windows.err;
  EXPECT_EQ(windows.err, "") << what;
  expectSameApartFromTimes(linux.out, windows.out, what + " standard output");
  std::string linuxName, windowsName;
  const std::string linuxCsv = onlyCsv(ld, &linuxName);
  const std::string windowsCsv = onlyCsv(wd, &windowsName);
  EXPECT_EQ(windowsName, linuxName) << what;
  expectSameApartFromTimes(linuxCsv, windowsCsv, what + " statistics file");
  // An ordinary writable file: Wine shows a read-only attribute as missing write bits.
  struct stat st {};
  // st has meaningful contents only after stat succeeds, so a failure ends the function before the
  // mode is read.
  ASSERT_EQ(stat(wd.file(windowsName).c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IWUSR, 0u) << what;
}

TEST_F(WineRun, LoginsToTheTestServerGiveTheLinuxReportAndRecord) {
  const auto port = testing_support::testServerPort();
  if (!port) GTEST_SKIP() << "no test server";
  struct Case {
    const char* what;
    const char* user;
    const char* password;
    const char* query;
  } cases[] = {
      {"native password", "rp", "rp-secret", "SELECT * FROM sample ORDER BY id"},
      {"ed25519", "rp_ed", "ed-secret", "SELECT id, name, score FROM sample WHERE id < 3"},
      {"every column type", "rp", "rp-secret", "SELECT * FROM measure_types ORDER BY id"},
  };
  for (const Case& c : cases) {
    TestConfig config;
    config.user = c.user;
    config.password = c.password;
    config.query = c.query;
    // New directories for each case, so that a statistics file from the previous case is not found
    // by onlyCsv.
    TempDir ld, wd;
    testing_support::writeFile(ld.file("config.yaml"), testing_support::configYaml(config));
    testing_support::writeFile(wd.file("config.yaml"), testing_support::configYaml(config));
    const ProcessResult linux = testing_support::runRowprobe(ld.path());
    const ProcessResult windows = runWindows(wd);
    compareRuns(linux, windows, ld, wd, c.what);
  }
}

TEST_F(WineRun, FullCachingSha2LoginAgainstTheScriptedServer) {
  const std::vector<std::string> flags = {"--greeting-plugin", "caching_sha2_password",
                                          "--sha2-cache",      "full",
                                          "--password",        "long-enough-pass"};
  TempDir ld, wd;
  // One server for each program, started with the same flags, so the log and packets examined
  // below come from the Windows run alone. The two configurations differ only in the port.
  fake_test::FakeServer forLinux(flags);
  fake_test::FakeServer forWindows(flags);
  const auto configFor = [](const fake_test::FakeServer& server) {
    TestConfig config;
    config.user = "u";
    config.password = "long-enough-pass";
    config.database = "fakedb";
    config.port = std::to_string(server.port());
    return testing_support::configYaml(config);
  };
  testing_support::writeFile(ld.file("config.yaml"), configFor(forLinux));
  testing_support::writeFile(wd.file("config.yaml"), configFor(forWindows));
  const ProcessResult linux = testing_support::runRowprobe(ld.path());
  const ProcessResult windows = runWindows(wd);
  compareRuns(linux, windows, ld, wd, "caching_sha2 full login");
  // A successful login does not by itself show how the password travelled; the server's own log
  // shows that the RSA exchange took place.
  EXPECT_TRUE(forWindows.logHas("note 1 rsa password ok"));
  // The handshake names the Windows host: length-prefixed attribute keys and values.
  const auto packets = forWindows.packets();
  ASSERT_FALSE(packets.empty());
  // The byte before each word is its length: 3 for _os, 7 for Windows, and in the next check 9 for
  // _platform and 6 for x86_64. Changing a word means changing its length byte too.
  EXPECT_NE(packets[0].payload.find("\x03_os\x07Windows"), std::string::npos);
  EXPECT_NE(packets[0].payload.find("\x09_platform\x06x86_64"), std::string::npos);
}

// The client options on Windows: TLS with a verified certificate against the TLS test
// server gives the Linux report, and a read time-out while rows arrive ends both runs alike.
TEST_F(WineRun, TlsAndTimeOutsAsOnLinux) {
  const char* tlsPort = std::getenv("ROWPROBE_TLS_PORT");
  if (tlsPort == nullptr || *tlsPort == '\0') GTEST_SKIP() << "no TLS test server";
  {
    TestConfig config;
    config.port = tlsPort;
    // Connection options follow the database name after a question mark. The CA file is given by a
    // relative name, which is why ca.pem is copied into both working directories below.
    config.database = "rowprobe_test?ssl-mode=VERIFY_IDENTITY&ssl-ca=ca.pem&read-timeout=30s";
    // Yields a row only when the session has a cipher, so the row count of 1 checked after the
    // comparison shows that the connection was really encrypted.
    config.query = "SHOW STATUS WHERE Variable_name = 'Ssl_cipher' AND Value <> ''";
    TempDir ld, wd;
    for (const TempDir* d : {&ld, &wd}) {
      testing_support::writeFile(d->file("config.yaml"), testing_support::configYaml(config));
      testing_support::writeFile(d->file("ca.pem"),
                                 testing_support::readFile(testing_support::certDir() + "/ca.pem"));
    }
    const ProcessResult linux = testing_support::runRowprobe(ld.path());
    const ProcessResult windows = runWindows(wd);
    compareRuns(linux, windows, ld, wd, "TLS");
    EXPECT_NE(windows.out.find("Number of Rows Returned: 1\n"), std::string::npos) << windows.out;
  }
  fake_test::FakeServer stalling({"--scenario", "stall-rows", "--rows", "2"});
  TestConfig config;
  config.port = std::to_string(stalling.port());
  config.user = "u";
  config.password = "p";
  config.database = "d?read-timeout=1s";
  config.isolationLevel = "";
  TempDir wd;
  testing_support::writeFile(wd.file("config.yaml"), testing_support::configYaml(config));
  const ProcessResult windows = runWindows(wd);
  EXPECT_EQ(windows.exitCode, 1) << windows.err;
  // The two rows that arrived before the stall are still reported, although the run ends with exit
  // code 1.
  EXPECT_NE(windows.out.find("Number of Rows Returned: 2\n"), std::string::npos) << windows.out;
  const std::string failure =
      "read tcp 127.0.0.1:" + config.port + ": i/o timeout (read-timeout=1s)\n";
  // Only the end of the error text is compared, because a time stamp comes before it. This size
  // check keeps the subtraction in the next line from wrapping around.
  ASSERT_GE(windows.err.size(), failure.size()) << windows.err;
  EXPECT_EQ(windows.err.substr(windows.err.size() - failure.size()), failure);
}

// Each time-out ends rowprobe.exe no earlier than its time, with the same text as on Linux;
// the rows so far are reported when the rows stop coming. The upper bound only catches a
// time-out far too late, with room for starting Wine on a loaded machine.
TEST_F(WineRun, TimeOutsEndTheRunInTime) {
  constexpr double margin = 15.0;
  testing_support::SilentListener silent;
  testing_support::FullBacklogListener full;
  // With room left in the queue a connection would be accepted at once, and the case that waits
  // for connecting would test nothing.
  ASSERT_TRUE(full.full()) << "the accept queue could not be filled";
  fake_test::FakeServer stalling({"--scenario", "stall-rows", "--rows", "2"});
  for (const auto& c : testing_support::timeOutCases(silent.port(), full.port(), stalling.port())) {
    SCOPED_TRACE(c.name);
    const TestConfig config = testing_support::scriptedServerConfig(c.port, c.options);
    TempDir wd;
    testing_support::writeFile(wd.file("config.yaml"), testing_support::configYaml(config));
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult windows = runWindows(wd);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(windows.exitCode, 1) << windows.err;
    EXPECT_EQ(testing_support::fatalText(windows), c.failure) << windows.err;
    const bool reported = windows.out.find("Number of Rows Returned: 2\n") != std::string::npos;
    EXPECT_EQ(reported, !c.rows.empty()) << windows.out;
    // The tenth allowed below the nominal time absorbs differences between clocks and timers. A
    // time-out of 1 second must take at least 0.9 and less than 16 seconds, Wine's start included.
    EXPECT_GE(seconds, c.seconds * 0.9);
    EXPECT_LT(seconds, c.seconds + margin);
  }
  // A time-out is final: no second connection was tried.
  EXPECT_EQ(silent.connections(), 1);
  EXPECT_EQ(stalling.connectionCount(), 1);
}

// Without ssl-ca the verify modes consult the system's ROOT store, which does not hold the
// test authority: the run names the verification failure, not a file it could not use.
TEST_F(WineRun, VerifyingWithoutSslCaUsesTheSystemStore) {
  const char* tlsPort = std::getenv("ROWPROBE_TLS_PORT");
  if (tlsPort == nullptr || *tlsPort == '\0') GTEST_SKIP() << "no TLS test server";
  for (const char* mode : {"VERIFY_CA", "VERIFY_IDENTITY"}) {
    TestConfig config;
    config.port = tlsPort;
    config.database = std::string("rowprobe_test?ssl-mode=") + mode;
    TempDir ld, wd;
    for (const TempDir* d : {&ld, &wd}) {
      testing_support::writeFile(d->file("config.yaml"), testing_support::configYaml(config));
    }
    const ProcessResult linux = testing_support::runRowprobe(ld.path());
    const ProcessResult windows = runWindows(wd);
    EXPECT_EQ(windows.exitCode, 1) << mode;
    EXPECT_EQ(testing_support::fatalText(windows), testing_support::fatalText(linux)) << mode;
    // rfind with position 0 tests for a prefix: it can match at the start alone and then returns
    // 0. The text after the prefix is covered by the comparison with Linux above.
    EXPECT_EQ(testing_support::fatalText(windows).rfind(
                  "tls: failed to verify the certificate of 127.0.0.1: ", 0),
              0u)
        << windows.err;
  }
}

// Both directories start without a config.yaml, and that makes this a first run. The final listing
// shows that the default file is all the Windows run leaves behind, with no statistics file beside
// it.
TEST_F(WineRun, FirstRunWritesTheSameDefaultFile) {
  TempDir ld, wd;
  const ProcessResult linux = testing_support::runRowprobe(ld.path());
  const ProcessResult windows = runWindows(wd);
  EXPECT_EQ(windows.exitCode, 0) << windows.err;
  EXPECT_EQ(windows.out, linux.out);
  EXPECT_EQ(windows.err, "");
  EXPECT_EQ(testing_support::readFile(wd.file("config.yaml")),
            testing_support::readFile(ld.file("config.yaml")));
  EXPECT_EQ(testing_support::listDir(wd.path()), std::vector<std::string>{"config.yaml"});
}

TEST_F(WineRun, FailuresEndInOneStampedLineWithTheSystemsReason) {
  const auto port = testing_support::testServerPort();
  if (!port) GTEST_SKIP() << "no test server";
  const std::regex stamp(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )");
  struct Case {
    const char* what;
    TestConfig config;
    // Also gives the expected outcome of the report check at the end of the loop: in this case the
    // query succeeds and its one row is reported before the file fails to open, while the other
    // two fail earlier.
    bool statisticsDirectory;
    std::string prefix;
  };
  TestConfig refused;
  refused.port = "1";
  TestConfig rejected;
  rejected.query = "SELEKT 1";
  TestConfig ok;
  std::vector<Case> cases = {
      {"connection refused", refused, false, "dial tcp 127.0.0.1:1: connect: "},
      {"query rejected", rejected, false, "Error 1064 (42000): You have an error in your SQL"},
      {"statistics file is a directory", ok, true, "open rowprobe_"},
  };
  for (const Case& c : cases) {
    TempDir ld, wd;
    testing_support::writeFile(ld.file("config.yaml"), testing_support::configYaml(c.config));
    testing_support::writeFile(wd.file("config.yaml"), testing_support::configYaml(c.config));
    if (c.statisticsDirectory) {
      // The Linux run names the file; the same name as a directory stops the Windows run.
      ASSERT_EQ(testing_support::runRowprobe(ld.path()).exitCode, 0);
      std::string name;
      (void)onlyCsv(ld, &name);
      ASSERT_FALSE(name.empty());
      ASSERT_EQ(std::system(("mkdir '" + wd.file(name) + "'").c_str()), 0);
    }
    const ProcessResult windows = runWindows(wd);
    EXPECT_EQ(windows.exitCode, 1) << c.what;
    EXPECT_EQ(windows.err.find('\r'), std::string::npos) << c.what;
    // Twenty is the length of the stamp with its trailing space, as in "2026/03/10 10:00:00 ".
    // Shorter text would make substr(20, ...) throw, and back() needs a non-empty string.
    ASSERT_GE(windows.err.size(), 20u) << c.what;
    EXPECT_TRUE(std::regex_match(windows.err.substr(0, 20), stamp)) << windows.err;
    EXPECT_EQ(windows.err.substr(20, c.prefix.size()), c.prefix) << windows.err;
    EXPECT_EQ(windows.err.back(), '\n') << c.what;
    // Together with the check that the text ends in a line feed, a count of one means exactly one
    // complete line.
    EXPECT_EQ(std::count(windows.err.begin(), windows.err.end(), '\n'), 1) << windows.err;
    const bool reported = windows.out.find("Number of Rows Returned: 1\n") != std::string::npos;
    EXPECT_EQ(reported, c.statisticsDirectory) << windows.out;
  }
}

// The zone part of the full time text: offset and abbreviation.
std::string zoneOf(const std::string& out) {
  static const std::regex start(R"(Start Time: \S+ \S+ ([+-]\d{4} \S+) m=)");
  std::smatch m;
  // For "Start Time: 2026-03-10 10:00:00 -0400 EDT m=+0.01" this gives "-0400 EDT". Without a
  // match the whole output is returned, so the failed comparison shows what was printed.
  return std::regex_search(out, m, start) ? m[1].str() : "no start time in: " + out;
}

TEST_F(WineRun, WindowsZoneNamesShowTheZoneDatabasesAbbreviations) {
  const auto port = testing_support::testServerPort();
  if (!port) GTEST_SKIP() << "no test server";
  const std::string easternKey =
      "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones\\Eastern Standard Time";
  struct Case {
    const char* tz;
    std::string localisedName;  // set as the zone's MUI_Std, as a Spanish system has it
  } cases[] = {
      {"America/New_York", ""},
      {"Europe/Berlin", ""},
      {"Asia/Tokyo", ""},
      {"America/New_York", "Hora est\xc3\xa1ndar del Este"},
  };
  const std::string original = regValue(easternKey, "MUI_Std");
  // This value is written back after the localised case. Going on with an empty one would leave
  // the zone in Wine's registry without its name.
  ASSERT_FALSE(original.empty());
  for (const Case& c : cases) {
    if (!c.localisedName.empty()) {
      // /f overwrites the existing value without asking; otherwise reg would wait for an answer.
      reg({"add", easternKey, "/v", "MUI_Std", "/t", "REG_SZ", "/d", c.localisedName, "/f"});
    }
    TempDir ld, wd;
    TestConfig config;
    testing_support::writeFile(ld.file("config.yaml"), testing_support::configYaml(config));
    testing_support::writeFile(wd.file("config.yaml"), testing_support::configYaml(config));
    const std::string tz = std::string("TZ=") + c.tz;
    const ProcessResult linux = testing_support::runRowprobe(ld.path(), {tz});
    const ProcessResult windows = runWindows(wd, {tz});
    if (!c.localisedName.empty()) {
      // The name is put back before any result is checked, and no ASSERT stands between the change
      // and this line, so a failed expectation cannot leave the changed name to later runs in the
      // same Wine prefix.
      reg({"add", easternKey, "/v", "MUI_Std", "/t", "REG_SZ", "/d", original, "/f"});
    }
    EXPECT_EQ(zoneOf(windows.out), zoneOf(linux.out)) << c.tz << " " << c.localisedName;
    EXPECT_EQ(windows.exitCode, 0) << windows.err;
  }
}

}  // namespace
