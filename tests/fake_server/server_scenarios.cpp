// The greeting, the authentication exchange and the command loop, each with the faults a
// scenario asks for. Anything unexpected from the client ends the connection and is noted.
#include "server_scenarios.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "support/handshake_reader.h"

namespace fake {
namespace {

// Serves one client connection from greeting to close. serveConnection sends the greeting, moves
// to TLS if asked, reads the handshake response, lets authenticate decide, and then hands over to
// commandLoop, which passes query texts to answerQuery. During login a shared sequence number is
// passed by pointer and holds the number of the server's next packet; answers to commands start
// again at 1. The packet builders return payloads only, and the sequence is given when sending.
// The client's capabilities matter after login too, since they choose the form of the end-of-rows
// packet.
constexpr uint32_t kLongPassword = 1, kLongFlag = 4, kConnectWithDb = 8, kLocalFiles = 0x80,
                   kProtocol41 = 0x200, kTransactions = 0x2000, kSecureConnection = 0x8000,
                   kMultiStatements = 1u << 16, kMultiResults = 1u << 17,
                   kPsMultiResults = 1u << 18, kSsl = 0x800, kPluginAuth = 1u << 19,
                   kConnectAttrs = 1u << 20, kPluginAuthLenenc = 1u << 21, kDeprecateEof = 1u << 24;
// Offers more than a client should take, so a test sees what it picked.
constexpr uint32_t kServerCaps = kLongPassword | 2 | kLongFlag | kConnectWithDb | kLocalFiles |
                                 kProtocol41 | kTransactions | kSecureConnection |
                                 kMultiStatements | kMultiResults | kPsMultiResults | kPluginAuth |
                                 kConnectAttrs | kPluginAuthLenenc | kDeprecateEof;
constexpr unsigned kStatusAutocommit = 2;

using Hello = mysql_test::HandshakeFields;

// An empty state drops the "#" marker as well, which gives the short form used for an error sent
// in place of the greeting.
std::string errPacket(unsigned code, const std::string& state, const std::string& message) {
  std::string p = "\xFF";
  put16(&p, code);
  if (!state.empty()) p += "#" + state;
  return p + message;
}

std::string okPacket() {
  std::string p(3, '\0');  // header, affected rows 0, last insert id 0
  put16(&p, kStatusAutocommit);
  put16(&p, 0);
  return p;
}

std::string greeting(const Options& o, int connectionId, const std::string& scramble) {
  uint32_t caps = kServerCaps;
  if (!o.protocol41) caps &= ~kProtocol41;
  if (!o.longFlag) caps &= ~kLongFlag;
  if (!o.tlsCert.empty()) caps |= kSsl;
  const bool named = o.greetingPlugin != "none";
  if (!named) caps &= ~kPluginAuth;
  std::string g;
  g.push_back(static_cast<char>(o.protocolVersion));
  g += "8.0.99-fake";
  g.push_back('\0');
  put32(&g, static_cast<uint32_t>(connectionId));
  g += scramble.substr(0, 8);
  g.push_back('\0');
  // The capabilities travel in two halves, the upper one after the status. kSsl is in this half;
  // kPluginAuth, bit 19, arrives as bit 3 of the other.
  put16(&g, caps & 0xFFFF);
  g.push_back(45);
  put16(&g, kStatusAutocommit);
  put16(&g, caps >> 16);
  // Counts the 20 scramble bytes and their closing NUL. The bytes themselves are split, 8 before
  // the capabilities and 12 after the ten reserved zeros.
  g.push_back(named ? 21 : 0);
  g.append(10, '\0');
  g += scramble.substr(8, 12);
  g.push_back('\0');
  if (named) g += o.greetingPlugin + std::string(1, '\0');
  return g;
}

// Reads the client's next auth packet and keeps the sequence in step.
bool readAuth(Conn& conn, uint8_t* seq, std::string* payload) {
  Packet p;
  if (!conn.read(&p)) return false;
  // A wrong number is noted but not refused, and counting goes on from the client's: if 3 was
  // expected and 5 came, the next reply is 6.
  if (p.seq != *seq) conn.note("auth packet with sequence " + std::to_string(p.seq));
  *seq = static_cast<uint8_t>(p.seq + 1);
  *payload = std::move(p.payload);
  return true;
}

// The result is false on every call, so a caller can send the refusal and end the login in one
// return statement.
bool deny(Conn& conn, const std::string& user, bool usedPassword, uint8_t seq) {
  conn.note("auth denied");
  conn.send(errPacket(1045, "28000",
                      "Access denied for user '" + user +
                          "'@'127.0.0.1' (using password: " + (usedPassword ? "YES" : "NO") + ")"),
            seq);
  return false;
}

// The RSA leg shared by both SHA-256 methods: the client has asked for the key.
bool rsaExchange(Conn& conn, const Options& o, const RsaKey& key, const Hello& h,
                 const std::string& seed, uint8_t* seq) {
  if (o.keyReply == "not-key") {
    conn.send("\x02not a key", (*seq)++);
  } else if (o.keyReply == "not-pem") {
    conn.send("\x01this is not a public key", (*seq)++);
  } else {
    conn.send("\x01" + key.publicPem(), (*seq)++);
  }
  std::string cipher;
  if (!readAuth(conn, seq, &cipher)) return false;
  std::string plain;
  if (!key.decrypt(cipher, &plain)) {
    conn.note("cipher does not decrypt");
    return deny(conn, h.user, true, *seq);
  }
  // The seed must be the scramble of the method in force, which after a switch is the second one.
  // The text includes the closing NUL, so password "p" is compared as two bytes.
  if (unscramble(plain, seed) != o.password + std::string(1, '\0')) {
    return deny(conn, h.user, true, *seq);
  }
  conn.note("rsa password ok");
  return true;
}

bool authenticate(Conn& conn, const Options& o, const RsaKey& key, const Hello& h,
                  const std::string& scramble, uint8_t* seq) {
  // A client without the plugin capability names no method, so its response is taken as a native
  // proof.
  std::string method = (h.caps & kPluginAuth) ? h.plugin : "mysql_native_password";
  std::string response = h.auth;
  std::string seed = scramble;
  if (method != o.accountPlugin) {
    // A switch brings a new scramble, and the client answers to that one. Checks below therefore
    // use seed; the greeting's scramble would reject a correct proof.
    seed = makeScramble(20);
    conn.note("switch to " + o.accountPlugin);
    conn.send("\xFE" + o.accountPlugin + std::string(1, '\0') + seed + std::string(1, '\0'),
              (*seq)++);
    if (!readAuth(conn, seq, &response)) return false;
    method = o.accountPlugin;
  }
  // Comes after the switch, so an unknown user goes through the same exchange as a known one up to
  // this point.
  if (h.user != o.user) return deny(conn, h.user, !response.empty(), *seq);

  if (method == "mysql_native_password") {
    if (!nativeMatches(o.password, seed, response)) {
      return deny(conn, h.user, !response.empty(), *seq);
    }
    return true;
  }
  if (method == "caching_sha2_password") {
    // Two empty sides log in, one empty side is refused. This precedes the cache choice, so no
    // fast or full marker is sent in either case.
    if (o.password.empty() || response.empty()) {
      return o.password.empty() && response.empty() ? true : deny(conn, h.user, false, *seq);
    }
    if (o.sha2Cached) {
      if (!sha2Matches(o.password, seed, response)) return deny(conn, h.user, true, *seq);
      // Only the fast-path marker; the OK packet that completes the login is sent by
      // serveConnection.
      conn.send(std::string("\x01\x03", 2), (*seq)++);
      return true;
    }
    // Asks for full authentication. The digest already received is not checked on this path; the
    // password sent next decides.
    conn.send(std::string("\x01\x04", 2), (*seq)++);
    std::string request;
    if (!readAuth(conn, seq, &request)) return false;
    // The clear password counts only over TLS. The same bytes on a plain connection fall through
    // to the key request test and are refused.
    if (conn.tls() && request == o.password + std::string(1, '\0')) {
      conn.note("clear password over tls ok");
      return true;
    }
    if (request != "\x02") {
      conn.note("no key request");
      return deny(conn, h.user, true, *seq);
    }
    return rsaExchange(conn, o, key, h, seed, seq);
  }
  if (method == "sha256_password") {
    // Nothing at all and a single zero byte both mean no password; the separate notes let a test
    // tell which one the client sent.
    if (response.empty() || response == std::string(1, '\0')) {
      conn.note(response.empty() ? "sha256 empty response" : "sha256 zero byte");
      return o.password.empty() ? true : deny(conn, h.user, false, *seq);
    }
    if (conn.tls() && response == o.password + std::string(1, '\0')) {
      conn.note("sha256 clear password over tls ok");
      return true;
    }
    // This method asks for the key with 0x01, whereas caching_sha2_password uses 0x02 above.
    if (response != "\x01") {
      conn.note("sha256 without key request");
      return deny(conn, h.user, true, *seq);
    }
    return rsaExchange(conn, o, key, h, seed, seq);
  }
  // A method the client should have refused: it must not have produced a proof for it.
  conn.note("unsupported method " + method + " answered with " + std::to_string(response.size()) +
            " bytes");
  return deny(conn, h.user, !response.empty(), *seq);
}

// The fixed result: an unsigned BIGINT, a text, a DOUBLE and a nullable text.
struct Column {
  const char* name;
  uint8_t type;
  unsigned flags, charset;
  uint32_t length;
  uint8_t decimals;
};
// sendHead takes columns from the front of this table, so its count must not exceed four, and
// rowPacket has to write its values in this order.
constexpr Column kColumns[] = {{"id", 8, 0x21, 63, 20, 0},
                               {"name", 253, 0, 45, 1020, 0},
                               {"price", 5, 0, 63, 22, 31},
                               {"note", 253, 0, 45, 400, 0}};

std::string columnDef(const Column& c) {
  std::string p;
  putLenencString(&p, "def");
  putLenencString(&p, "fake");
  putLenencString(&p, "t");
  putLenencString(&p, "t");
  putLenencString(&p, c.name);
  putLenencString(&p, c.name);
  // Length of the fixed fields that follow: charset 2, length 4, type 1, flags 2, decimals 1 and
  // filler 2 make 12.
  p.push_back(0x0c);
  put16(&p, c.charset);
  put32(&p, c.length);
  p.push_back(static_cast<char>(c.type));
  put16(&p, c.flags);
  p.push_back(static_cast<char>(c.decimals));
  p.append(2, '\0');
  return p;
}

// The index counts from 0 and the contents repeat every three rows, except the id: row 3 has id 4,
// then "alpha", "1.5" and NULL again.
std::string rowPacket(int i) {
  static const char* names[] = {"alpha", "beta", ""};
  static const char* prices[] = {"1.5", "-0.25", "1e100"};
  std::string p;
  putLenencString(&p, std::to_string(i + 1));
  putLenencString(&p, names[i % 3]);
  putLenencString(&p, prices[i % 3]);
  // 0xFB stands for NULL in place of a length. The other rows carry a two-byte UTF-8 character and
  // a plain "x", so the nullable column shows all three kinds.
  if (i % 3 == 0)
    p.push_back(static_cast<char>(0xFB));
  else
    putLenencString(&p, i % 3 == 1 ? "\xC3\xA9" : "x");
  return p;
}

// The two forms differ in order and size. A client with kDeprecateEof gets an OK-shaped packet
// with status before warnings, 7 bytes; others get warnings before status, 5 bytes.
std::string eofPacket(uint32_t clientCaps) {
  std::string p = "\xFE";
  if (clientCaps & kDeprecateEof)
    p.append(2, '\0');  // affected rows, insert id
  else
    put16(&p, 0);  // warnings
  if (clientCaps & kDeprecateEof) {
    put16(&p, kStatusAutocommit);
    put16(&p, 0);
  } else {
    put16(&p, kStatusAutocommit);
  }
  return p;
}

// Sends the head of the result; returns the next sequence number.
uint8_t sendHead(Conn& conn, uint32_t clientCaps, size_t columns) {
  // The command was packet 0. With four columns the count is 1 and the definitions 2 to 5, so rows
  // begin at 6, or at 7 when the extra end packet is sent.
  uint8_t seq = 1;
  std::string count;
  putLenenc(&count, columns);
  conn.send(count, seq++);
  for (size_t i = 0; i < columns; ++i) conn.send(columnDef(kColumns[i]), seq++);
  if (!(clientCaps & kDeprecateEof)) conn.send(eofPacket(clientCaps), seq++);
  return seq;
}

// What a session has been told so far.
struct Session {
  int executionLimitMs = 0;  // MySQL's max_execution_time; 0: none
};

// The execution-limit scenario plays MySQL's max_execution_time: once a session has set it,
// a query is stopped after that long with MySQL's error. True when it answered the text.
bool executionLimit(Conn& conn, Session& session, const std::string& text) {
  const std::string set = "SET SESSION max_execution_time=";
  if (text.compare(0, set.size(), set) == 0) {
    session.executionLimitMs = std::stoi(text.substr(set.size()));
    conn.note("execution limit " + std::to_string(session.executionLimitMs));
    conn.send(okPacket(), 1);
    return true;
  }
  // With no limit, or one set to 0, the text goes back to answerQuery for a normal answer. Once a
  // limit stands, any other text is stopped here, further SET statements included.
  if (session.executionLimitMs == 0) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(session.executionLimitMs));
  conn.note("stopped by the execution limit");
  conn.send(errPacket(3024, "HY000",
                      "Query execution was interrupted, maximum statement execution time exceeded"),
            1);
  return true;
}

// False when the scenario ends the connection here.
bool answerQuery(Conn& conn, const Options& o, Session& session, uint32_t caps,
                 const std::string& text) {
  const std::string& s = o.scenario;
  // Must run before the general SET branch, which would answer the limit statement with OK and
  // lose its value.
  if (s == "execution-limit" && executionLimit(conn, session, text)) return true;
  // SET statements succeed in the fault scenarios too, so the fault strikes the first real query
  // and not the client's session setup.
  if (text.size() >= 4 && (text.compare(0, 4, "SET ") == 0 || text.compare(0, 4, "set ") == 0)) {
    conn.send(okPacket(), 1);
    return true;
  }
  if (s == "close-after-query") {
    conn.note("closing after query");
    return false;
  }
  // After a broken first answer the stream is closed: nothing sensible can follow it.
  if (s == "seq-high" || s == "seq-low") {
    // The payload is a plausible column count; only the number is wrong, since the first answer to
    // a command should be 1.
    conn.send(std::string(1, '\x04'), s == "seq-high" ? 4 : 0);
    return false;
  }
  if (s == "malformed-count") {
    // 0xFC announces a two-byte integer, but one byte follows.
    conn.send(std::string("\xFC\x01", 2), 1);
    return false;
  }
  if (s == "malformed-ok") {
    // An OK header whose affected-rows integer has no bytes after its prefix. The explicit length
    // keeps the leading zero byte, which would otherwise end the string.
    conn.send(std::string("\x00\xFC", 2), 1);
    return false;
  }
  if (s == "malformed-row") {
    uint8_t seq = sendHead(conn, caps, 1);
    // The literal is split because "a" and "b" are hex digits and would be read as part of the
    // \x05 escape.
    conn.send(
        "\x05"
        "ab",
        seq++);  // a value of five bytes with two present
    conn.send(eofPacket(caps), seq++);
    return true;
  }
  if (s == "local-file") {
    conn.send("\xFB" + o.localFile, 1);
    size_t bytes = 0;
    Packet p;
    // The client sends the file in packets and ends with an empty one; the bound keeps a client
    // that sends no end from holding the loop.
    for (int i = 0; i < 1000; ++i) {
      if (!conn.read(&p)) return false;
      bytes += p.payload.size();
      if (p.payload.empty()) break;
    }
    conn.note("local file data bytes " + std::to_string(bytes));
    // Numbering continues from the client's last packet: the request is 1, an immediate empty
    // packet 2, and this OK 3.
    conn.send(okPacket(), static_cast<uint8_t>(p.seq + 1));
    return true;
  }
  const bool cut = s == "cut-rows", errorMid = s == "error-mid-rows", stall = s == "stall-rows";
  // --rows counts only in the three row scenarios. Other names that reach this point, unknown ones
  // included, get the normal three rows.
  const int rows = cut || errorMid || stall ? o.rows : 3;
  uint8_t seq = sendHead(conn, caps, 4);
  for (int i = 0; i < rows; ++i) conn.send(rowPacket(i), seq++);
  if (cut) {
    conn.note("cut after " + std::to_string(rows) + " rows");
    return false;
  }
  if (stall) {
    // The connection stays open and silent until the client gives up (or the deadline).
    conn.note("stalled after " + std::to_string(rows) + " rows");
    Packet ignored;
    while (conn.read(&ignored)) {
    }
    return false;
  }
  if (errorMid) {
    // The error takes the place of the end packet, and the connection stays open for further
    // commands.
    conn.send(errPacket(1317, "70100", "Query execution was interrupted"), seq++);
    return true;
  }
  conn.send(eofPacket(caps), seq++);
  return true;
}

void commandLoop(Conn& conn, const Options& o, uint32_t caps) {
  // Lives as long as the connection, so an execution limit set by one command holds for the later
  // ones.
  Session session;
  for (;;) {
    Packet p;
    // A failed read and an empty packet both end the session; the second test also protects the
    // access to the first byte below.
    if (!conn.read(&p) || p.payload.empty()) return;
    if (p.seq != 0) conn.note("command with sequence " + std::to_string(p.seq));
    switch (p.payload[0]) {
      case 0x01:
        conn.note("quit");
        return;
      case 0x02:
      case 0x0e:
        conn.send(okPacket(), 1);
        break;
      case 0x03:
        if (!answerQuery(conn, o, session, caps, p.payload.substr(1))) return;
        break;
      default:
        // An unknown command gets an error but does not end the loop.
        conn.send(errPacket(1047, "08S01", "Unknown command"), 1);
    }
  }
}

}  // namespace

void serveConnection(Conn& conn, const Options& o, const RsaKey& key) {
  if (o.scenario == "close-before-greeting") {
    conn.note("closed before greeting");
    return;
  }
  if (o.scenario == "greeting-error") {
    // Takes the greeting's place as the connection's first packet, hence sequence 0.
    conn.send(errPacket(1040, "", "Too many connections"), 0);
    return;
  }
  const std::string scramble = makeScramble(20);
  if (!conn.send(greeting(o, conn.number(), scramble), 0)) return;

  Packet p;
  if (!conn.read(&p)) return;
  // An SSL request: the first 32 bytes of a handshake response, with the SSL capability.
  uint32_t requestCaps = 0;
  if (p.payload.size() == 32 && Reader(p.payload).u32(&requestCaps) && (requestCaps & kSsl)) {
    conn.note("ssl request");
    // After the TLS start the client sends its full handshake response, which replaces the short
    // request in p. Without a certificate the connection ends here.
    if (o.tlsCert.empty() || !conn.startTls(o.tlsCert) || !conn.read(&p)) return;
  }
  const Hello hello = mysql_test::readHandshake(p.payload);
  if (!hello.complete) {
    conn.note("bad handshake response");
    conn.send(errPacket(1043, "08S01", "Bad handshake"), static_cast<uint8_t>(p.seq + 1));
    return;
  }
  // Taken from the packet last read: a plain response numbered 1 gives 2, and one that follows an
  // SSL request is numbered 2 and gives 3.
  uint8_t seq = static_cast<uint8_t>(p.seq + 1);
  if (!authenticate(conn, o, key, hello, scramble, &seq)) return;
  conn.note("auth ok");
  // authenticate has moved seq past its own packets: on the fast path the response is 1, the
  // marker 2 and this OK 3.
  conn.send(okPacket(), seq);
  commandLoop(conn, o, hello.caps);
}

}  // namespace fake
