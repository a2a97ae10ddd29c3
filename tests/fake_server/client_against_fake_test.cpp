// Our client against the scripted server: the handshake response byte for byte, every
// authentication path, and the failure texts that callers show unchanged.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fake_server_process.h"
#include "login_cases.h"
#include "mysql/client.h"
#include "support/handshake_reader.h"

namespace {

using fake_test::FakeServer;
using fake_test::LoginCase;
using mysql_test::readHandshake;

// Runs the client library against a scripted server process and judges each case from both ends:
// the error texts and rows a caller gets, and the packets and notes the server logged. openDb
// builds the address string and expects the open to succeed even where the login will be refused,
// because login errors are expected from the first query instead. query() then flattens the result
// into an Outcome that compares as plain text. The tests start the server first, with flags that
// pick its behaviour, since its port goes into the address.
std::unique_ptr<mysql::Db> openDb(int port, const std::string& user, const std::string& password,
                                  const std::string& database = "fakedb",
                                  mysql::ClientSetup setup = {}) {
  auto db = mysql::Db::open(
      "mysql", user + ":" + password + "@tcp(127.0.0.1:" + std::to_string(port) + ")/" + database,
      std::move(setup));
  EXPECT_TRUE(db.ok()) << db.status().text();
  return db.ok() ? std::move(db).value() : nullptr;
}

// The two errors are kept apart because a query can be accepted and still fail while its rows
// arrive. Then error stays empty, fetchError is set and rows holds what came before the failure.
struct Outcome {
  std::string error;              // of the query itself
  std::string fetchError;         // that ended the fetch
  std::vector<std::string> rows;  // fields joined by '|', NULL as "NULL"
};

// If the query itself fails, only error is filled and nothing is fetched.
Outcome query(mysql::Db& db, const std::string& text = "SELECT 1") {
  Outcome out;
  auto rows = db.query(text);
  if (!rows.ok()) {
    out.error = rows.status().text();
    return out;
  }
  mysql::Fetch fetch = (*rows)->next();
  // A fetch without a row means either the end or a failure; the status read after the loop tells
  // them apart, with empty text for a clean end. The guard stops the loop after 1000 rows, so an
  // endless result cannot keep the test running.
  for (int guard = 0; guard < 1000 && fetch.row(); ++guard, fetch = (*rows)->next()) {
    std::string line;
    for (const mysql::Field& f : (*rows)->fields()) {
      // An empty field after the first still shows through its separators: the third fixed row
      // grows as "3", "3|", "3||1e100", "3||1e100|x".
      if (!line.empty()) line += "|";
      line += f.isNull ? "NULL" : std::string(f.view());
    }
    out.rows.push_back(line);
  }
  out.fetchError = fetch.status().text();
  (void)(*rows)->close();
  return out;
}

// Collects the client's diagnostics for a handle opened with its setup.
struct Diagnostics {
  std::vector<std::string> lines;
  // The callback holds a pointer to this object, so the Diagnostics must outlive the handle opened
  // with the setup and must not be moved meanwhile. Declare it before the Db.
  mysql::ClientSetup setup() {
    return {[this](std::string_view text) { lines.emplace_back(text); }, "rowprobe-test"};
  }
  // Matches part of a line, so a case may give only the fixed start of a message, as "unknown auth
  // plugin:" does.
  bool has(const std::string& text) const {
    for (const auto& l : lines) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

// The server's standard result as query() renders it. It covers a NULL, a two-byte UTF-8 character
// and, in the third row, an empty string that must not turn into NULL.
const std::vector<std::string> kFixedRows = {"1|alpha|1.5|NULL", "2|beta|-0.25|\xC3\xA9",
                                             "3||1e100|x"};

// --- the handshake response ---

constexpr uint32_t kExpectedCaps =
    0x1 | 0x80 | 0x200 | 0x2000 | 0x8000 | (1u << 17) | (1u << 19) | (1u << 20);
// Kept out of kExpectedCaps because these two bits vary: the first depends on what the server
// offers, the second on whether a database is named.
constexpr uint32_t kLongFlag = 0x4, kConnectWithDb = 0x8;

// Compares the whole flag set for equality, so a capability bit added to the client fails here
// until the expected value is changed too.
TEST(Handshake, ResponseCarriesExactlyTheAgreedFields) {
  // The empty name checks that the database flag goes away together with the field.
  for (const std::string database : {"fakedb", ""}) {
    FakeServer server({});
    mysql::ClientSetup setup;
    setup.clientName = "probe-client";
    auto db = openDb(server.port(), "u", "p", database, std::move(setup));
    Outcome out = query(*db);
    EXPECT_EQ(out.error, "");
    EXPECT_TRUE(db->close().ok());
    // Waiting for the server to exit means its log is complete before the packets are counted; the
    // quit packet could otherwise still be missing.
    ASSERT_TRUE(server.waitExit(10));

    auto packets = server.packets();
    ASSERT_EQ(packets.size(), 3u) << "handshake, query, quit and nothing between";
    // The server's greeting carried sequence number 0, so the response to it is 1.
    EXPECT_EQ(packets[0].seq, 1);
    mysql_test::HandshakeFields h = readHandshake(packets[0].payload);
    EXPECT_TRUE(h.complete);
    const uint32_t dbFlag = database.empty() ? 0 : kConnectWithDb;
    // With a database the value is 0x1aa28d, without one 0x1aa285; the message prints the actual
    // flags in hex.
    EXPECT_EQ(h.caps, kExpectedCaps | kLongFlag | dbFlag) << std::hex << h.caps;
    // 64 MiB, that is 64 * 1024 * 1024.
    EXPECT_EQ(h.maxPacket, 67108864u);
    EXPECT_EQ(h.charset, 45u);
    EXPECT_EQ(h.filler, std::string(23, '\0'));
    EXPECT_EQ(h.user, "u");
    // The native method answers with a SHA-1 sized value, 20 bytes, whatever the length of the
    // password.
    EXPECT_EQ(h.auth.size(), 20u);
    EXPECT_EQ(h.database, database);
    EXPECT_EQ(h.plugin, "mysql_native_password");
    std::vector<std::string> keys;
    for (const auto& [key, value] : h.attributes) {
      keys.push_back(key);
      EXPECT_FALSE(value.empty()) << key;
      if (key == "_pid") {
        // The client runs inside the test process, so the pid it reports is our own.
        EXPECT_EQ(value, std::to_string(getpid()));
      } else if (key == "_server_host") {
        EXPECT_EQ(value, "127.0.0.1");
      } else if (key == "_client_name") {
        EXPECT_EQ(value, "probe-client");
      }
    }
    // Comparing the full list catches an extra attribute as well as a missing one.
    EXPECT_EQ(keys, (std::vector<std::string>{"_client_name", "_os", "_platform", "_pid",
                                              "_server_host"}));

    // The escape ends at the S, which is no hex digit. A statement that starts with a letter from
    // A to F would be swallowed into it and needs a split literal.
    EXPECT_EQ(packets[1].payload, "\x03SELECT 1");
    // Each command starts a new exchange, so its numbering begins at 0 again.
    EXPECT_EQ(packets[1].seq, 0);
    EXPECT_EQ(packets[2].payload, "\x01");
  }
}

// The client may only claim what the greeting offers: the long flag bit must vanish, while the
// database bit stays because openDb names one by default.
TEST(Handshake, NoLongFlagWhenTheServerLacksIt) {
  FakeServer server({"--no-long-flag"});
  auto db = openDb(server.port(), "u", "p");
  EXPECT_EQ(query(*db).error, "");
  auto packets = server.packets();
  ASSERT_FALSE(packets.empty());
  EXPECT_EQ(readHandshake(packets[0].payload).caps, kExpectedCaps | kConnectWithDb);
}

// --- authentication methods that succeed ---

class Login : public testing::TestWithParam<LoginCase> {};

// Checks both ends: the server must have accepted the login, and the rows after it must still
// decode correctly.
TEST_P(Login, ReachesTheQuery) {
  const LoginCase& c = GetParam();
  FakeServer server(c.flags);
  auto db = openDb(server.port(), "u", c.password);
  Outcome out = query(*db);
  EXPECT_EQ(out.error, "");
  EXPECT_EQ(out.rows, kFixedRows);
  EXPECT_EQ(out.fetchError, "");
  EXPECT_TRUE(server.logHas("note 1 auth ok"));
  // An empty note means that the case has no method-specific log line to look for.
  if (*c.expectedNote) {
    EXPECT_TRUE(server.logHas(c.expectedNote)) << c.expectedNote;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Methods, Login,
    testing::ValuesIn(fake_test::withCheckedLoginCases({
        {"password_with_separators", {"--password", "a@b:c/d"}, "a@b:c/d", ""},
        {"sha2_full_long_password",
         {"--greeting-plugin", "caching_sha2_password", "--sha2-cache", "full", "--password",
          std::string(45, 'L')},
         std::string(45, 'L'),
         "note 1 rsa password ok"},
        {"sha256_empty",
         {"--greeting-plugin", "sha256_password", "--password", ""},
         "",
         "note 1 sha256 zero byte"},
        {"switch_native_to_sha256",
         {"--account-plugin", "sha256_password"},
         "p",
         "note 1 rsa password ok"},
        {"greeting_without_method_name", {"--greeting-plugin", "none"}, "p", ""},
    })),
    [](const testing::TestParamInfo<LoginCase>& param) { return std::string(param.param.name); });

// A method named in the greeting that the client will not use is not final: it answers with
// the native method, which the account here accepts.
TEST(LoginFallback, RefusedGreetingMethodFallsBackToNative) {
  struct Case {
    const char* method;
    const char* diagnostic;
  } cases[] = {
      {"mysql_old_password", "could not use requested auth plugin 'mysql_old_password'"},
      {"mysql_clear_password", "could not use requested auth plugin 'mysql_clear_password'"},
      {"made_up_plugin", "unknown auth plugin:"},
  };
  for (const Case& c : cases) {
    Diagnostics diagnostics;
    // The greeting advertises one method and the account uses another, so the login works only if
    // the client moves to native.
    FakeServer server({"--greeting-plugin", c.method, "--account-plugin", "mysql_native_password",
                       "--password", "secret-pw"});
    auto db = openDb(server.port(), "u", "secret-pw", "fakedb", diagnostics.setup());
    Outcome out = query(*db);
    EXPECT_EQ(out.error, "") << c.method;
    EXPECT_EQ(out.rows.size(), 3u) << c.method;
    EXPECT_TRUE(diagnostics.has(c.diagnostic)) << c.method;
    auto packets = server.packets();
    ASSERT_FALSE(packets.empty());
    // The fallback shows in the very first client packet, not only after a later request to
    // switch.
    EXPECT_EQ(readHandshake(packets[0].payload).plugin, "mysql_native_password") << c.method;
  }
}

// --- authentication failures ---

struct RefusalCase {
  const char* name;
  std::vector<std::string> flags;
  std::string password;
  // Compared for equality, not as a part of the message.
  std::string expectedError;
};

class Refusal : public testing::TestWithParam<RefusalCase> {};

// The error must reach the caller through the query, as opening the handle has already been
// expected to succeed.
TEST_P(Refusal, FailsWithTheAgreedText) {
  const RefusalCase& c = GetParam();
  FakeServer server(c.flags);
  auto db = openDb(server.port(), "u", c.password);
  Outcome out = query(*db);
  EXPECT_EQ(out.error, c.expectedError);
  EXPECT_FALSE(server.logHas("note 1 auth ok"));
  // Whatever the method, the password never crosses the plain link as itself.
  for (const auto& packet : server.packets()) {
    // This needs a non-empty password that occurs in no other packet: an empty one is found at
    // position 0 of every payload and would fail the check.
    EXPECT_EQ(packet.payload.find(c.password), std::string::npos);
  }
}

const std::string kDenied =
    "Error 1045 (28000): Access denied for user 'u'@'127.0.0.1' (using password: YES)";

// The first four cases use a wrong password. The rest give the right one, so their refusal comes
// from the method or from the key reply. The two texts about missing PEM data differ only in "pem"
// and "Pem", depending on the method, so they cannot share a constant.
INSTANTIATE_TEST_SUITE_P(
    Methods, Refusal,
    testing::Values(
        RefusalCase{"native_wrong", {"--password", "right-pw"}, "wrong-pw", kDenied},
        RefusalCase{"sha2_fast_wrong",
                    {"--greeting-plugin", "caching_sha2_password", "--password", "right-pw"},
                    "wrong-pw",
                    kDenied},
        RefusalCase{"sha2_full_wrong",
                    {"--greeting-plugin", "caching_sha2_password", "--sha2-cache", "full",
                     "--password", "right-pw"},
                    "wrong-pw",
                    kDenied},
        RefusalCase{"sha256_wrong",
                    {"--greeting-plugin", "sha256_password", "--password", "right-pw"},
                    "wrong-pw",
                    kDenied},
        RefusalCase{"switch_to_old",
                    {"--account-plugin", "mysql_old_password", "--password", "secret-pw"},
                    "secret-pw",
                    "this user requires old-style password authentication, which is refused"},
        RefusalCase{"switch_to_clear",
                    {"--account-plugin", "mysql_clear_password", "--password", "secret-pw"},
                    "secret-pw",
                    "this user requires clear-text password authentication, which is refused"},
        RefusalCase{"switch_to_unknown",
                    {"--account-plugin", "made_up_plugin", "--password", "secret-pw"},
                    "secret-pw",
                    "this authentication plugin is not supported"},
        RefusalCase{"sha2_key_reply_not_a_key",
                    {"--greeting-plugin", "caching_sha2_password", "--sha2-cache", "full",
                     "--key-reply", "not-key", "--password", "secret-pw"},
                    "secret-pw",
                    "unexpected resp from server for caching_sha2_password, perform full "
                    "authentication"},
        RefusalCase{"sha2_key_not_pem",
                    {"--greeting-plugin", "caching_sha2_password", "--sha2-cache", "full",
                     "--key-reply", "not-pem", "--password", "secret-pw"},
                    "secret-pw",
                    "no pem data found, data: this is not a public key"},
        RefusalCase{"sha256_key_not_pem",
                    {"--greeting-plugin", "sha256_password", "--key-reply", "not-pem", "--password",
                     "secret-pw"},
                    "secret-pw",
                    "no Pem data found, data: this is not a public key"}),
    [](const testing::TestParamInfo<RefusalCase>& param) { return std::string(param.param.name); });

// --- servers that misbehave ---

struct BrokenCase {
  const char* name;
  std::vector<std::string> flags;
  std::string expectedError;
};

class BrokenServer : public testing::TestWithParam<BrokenCase> {};

// Each fault in this list strikes before a row is delivered, which is why no rows may come back.
// Faults in the middle of the rows are tested separately below.
TEST_P(BrokenServer, QueryFailsWithTheAgreedText) {
  const BrokenCase& c = GetParam();
  FakeServer server(c.flags);
  auto db = openDb(server.port(), "u", "p");
  Outcome out = query(*db);
  EXPECT_EQ(out.error, c.expectedError);
  EXPECT_TRUE(out.rows.empty());
}

// The requested file name is reduced before it is reported: the quotes around "my data.csv" are
// dropped, even two in front and one behind, and "/tmp/Reader::feed" counts as a reader called
// feed, with the part before it ignored.
INSTANTIATE_TEST_SUITE_P(
    Faults, BrokenServer,
    testing::Values(
        BrokenCase{"protocol_9",
                   {"--protocol-version", "9"},
                   "unsupported protocol version 9. Version 10 or higher is required"},
        BrokenCase{"no_protocol41",
                   {"--no-protocol41"},
                   "MySQL server does not support required protocol 41+"},
        BrokenCase{"error_instead_of_greeting",
                   {"--scenario", "greeting-error"},
                   "Error 1040: Too many connections"},
        BrokenCase{"close_after_query", {"--scenario", "close-after-query"}, "invalid connection"},
        BrokenCase{"sequence_higher",
                   {"--scenario", "seq-high"},
                   "commands out of sync. Did you run multiple statements at once?"},
        BrokenCase{"sequence_lower",
                   {"--scenario", "seq-low"},
                   "commands out of sync. You can't run this command now"},
        BrokenCase{"truncated_column_count", {"--scenario", "malformed-count"}, "malformed packet"},
        BrokenCase{"truncated_ok", {"--scenario", "malformed-ok"}, "malformed packet"},
        BrokenCase{
            "local_file", {"--scenario", "local-file"}, "local file 'data.csv' is not registered"},
        BrokenCase{"local_file_quoted",
                   {"--scenario", "local-file", "--local-file", "\"\"my data.csv\""},
                   "local file 'my data.csv' is not registered"},
        BrokenCase{"local_reader",
                   {"--scenario", "local-file", "--local-file", "/tmp/Reader::feed"},
                   "reader 'feed' is not registered"}),
    [](const testing::TestParamInfo<BrokenCase>& param) { return std::string(param.param.name); });

// The parameterised tests are registered under the prefix Faults/, so this plain test with the
// same suite name does not clash with their fixture.
TEST(BrokenServer, ClosedBeforeGreetingIsRetriedThenBadConnection) {
  FakeServer server({"--scenario", "close-before-greeting", "--connections", "5"});
  auto db = openDb(server.port(), "u", "p");
  Outcome out = query(*db);
  EXPECT_EQ(out.error, "driver: bad connection");
  // The server would take five connections, so the count of three is the client's own limit on
  // attempts.
  EXPECT_EQ(server.connectionCount(), 3);
}

TEST(BrokenServer, LocalFileIsAnsweredEmptyWithoutReadingIt) {
  testing_support::TempDir dir;
  const std::string path = dir.file("data.csv");
  // The file exists and has contents, so an empty answer shows that they were not sent, rather
  // than that there was nothing to send.
  testing_support::writeFile(path, "secret,contents\n");
  FakeServer server({"--scenario", "local-file", "--local-file", path});
  auto db = openDb(server.port(), "u", "p");
  // The statement names 'x' but the server asks for the real path; the error must name what the
  // server asked for.
  Outcome out = query(*db, "LOAD DATA LOCAL INFILE 'x' INTO TABLE t");
  EXPECT_EQ(out.error, "local file '" + path + "' is not registered");
  auto packets = server.packets();
  ASSERT_EQ(packets.size(), 3u);  // handshake, query, the empty answer
  EXPECT_EQ(packets[2].payload, "");
  // The query was number 0 and the server's file request 1, so the answer is 2. It is sent even
  // though the file is refused, because the server waits for it.
  EXPECT_EQ(packets[2].seq, 2);
  EXPECT_TRUE(server.logHas("note 1 local file data bytes 0"));
}

// --- failures while rows arrive ---

TEST(Rows, FailureAfterSomeRowsEndsTheFetchWithItsText) {
  // Here flags[1] is the scenario name and serves as the failure label, so keep the scenario first
  // in each list.
  struct Case {
    std::vector<std::string> flags;
    size_t rowsBefore;
    std::string fetchError;
  } cases[] = {
      {{"--scenario", "cut-rows", "--rows", "2"}, 2, "invalid connection"},
      {{"--scenario", "cut-rows", "--rows", "0"}, 0, "invalid connection"},
      {{"--scenario", "error-mid-rows", "--rows", "1"},
       1,
       "Error 1317 (70100): Query execution was interrupted"},
      {{"--scenario", "malformed-row"}, 0, "malformed packet"},
  };
  for (const Case& c : cases) {
    FakeServer server(c.flags);
    auto db = openDb(server.port(), "u", "p");
    Outcome out = query(*db);
    // The column part arrived intact, so the query itself succeeds and the failure belongs to the
    // fetch.
    EXPECT_EQ(out.error, "") << c.flags[1];
    EXPECT_EQ(out.rows.size(), c.rowsBefore) << c.flags[1];
    EXPECT_EQ(out.fetchError, c.fetchError) << c.flags[1];
  }
}

TEST(Rows, ColumnsOfTheFixedResult) {
  FakeServer server({});
  auto db = openDb(server.port(), "u", "p");
  auto q = db->query("SELECT 1");
  ASSERT_TRUE(q.ok()) << q.status().text();
  // Only borrowed: the query result in q still owns the rows and has to stay alive.
  mysql::Rows* rows = q->get();
  ASSERT_EQ(rows->columnCount(), 4u);
  EXPECT_EQ(rows->columns()[0].name, "id");
  EXPECT_EQ(rows->columns()[0].type, mysql::ColumnType::LongLong);
  EXPECT_TRUE(rows->columns()[0].isUnsigned());
  EXPECT_EQ(rows->columns()[2].type, mysql::ColumnType::Double);
  // No row has been fetched yet, so this also checks that closing an unread result succeeds.
  EXPECT_TRUE(rows->close().ok());
}

// The isolation statement and the query share one session: one connection, in order.
TEST(Session, StatementAndQueryUseOneConnection) {
  // Allowing three connections lets a wrongly opened second one be accepted and counted.
  FakeServer server({"--connections", "3"});
  auto db = openDb(server.port(), "u", "p");
  EXPECT_TRUE(db->execute("SET SESSION TRANSACTION ISOLATION LEVEL READ UNCOMMITTED").ok());
  Outcome out = query(*db);
  EXPECT_EQ(out.rows, kFixedRows);
  EXPECT_TRUE(db->close().ok());
  // The server is still waiting for further connections and will not exit now, so the test waits
  // for the logged quit instead.
  ASSERT_TRUE(server.waitForLine("note 1 quit", 10));
  EXPECT_EQ(server.connectionCount(), 1);
  auto packets = server.packets();
  ASSERT_EQ(packets.size(), 4u);
  EXPECT_EQ(packets[1].payload, "\x03SET SESSION TRANSACTION ISOLATION LEVEL READ UNCOMMITTED");
  EXPECT_EQ(packets[2].payload, "\x03SELECT 1");
  EXPECT_EQ(packets[3].payload, "\x01");
}

}  // namespace
