// Command-line flags of the fake server: which scenario to play and what account it checks.
#pragma once

#include <string>

namespace fake {

struct Options {
  int port = 0;         // 0: any free port
  std::string logPath;  // every client packet as a hex line
  int connections = 1;  // accept this many, then exit once they are served
  int maxSeconds = 30;  // hard stop for the whole process
  std::string scenario = "normal";
  int protocolVersion = 10;
  bool protocol41 = true;
  bool longFlag = true;
  std::string user = "u";
  std::string password = "p";
  std::string greetingPlugin = "mysql_native_password";  // "none": greeting names no method
  std::string accountPlugin;                             // empty: same as the greeting's
  bool sha2Cached = true;        // caching_sha2_password: fast path when true
  std::string keyReply = "key";  // key, not-key, not-pem
  int rows = 2;                  // rows before the cut or the error in the row scenarios
  std::string localFile = "data.csv";
  std::string tlsCert;  // offer TLS with <tlsCert>.pem and <tlsCert>-key.pem; empty: none
};

// Parses argv; on a bad flag writes a line to stderr and returns false.
bool parseOptions(int argc, char** argv, Options* options);

}  // namespace fake
