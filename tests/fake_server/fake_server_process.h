// Starts the fake server for one test and always stops it; reads back its packet log.
#pragma once

#include <string>
#include <vector>

#include "support/harness.h"

namespace fake_test {

struct LoggedPacket {
  int connection = 0;
  int seq = 0;
  std::string payload;  // as received, decoded from the log's hex
};

class FakeServer {
 public:
  // Flags as the server takes them; --log and --max-seconds are added here.
  explicit FakeServer(std::vector<std::string> flags, int maxSeconds = 20);
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  int port() const { return port_; }
  // Waits up to the given time for the server to finish by itself; true when it did.
  bool waitExit(int seconds);
  std::vector<std::string> logLines() const;
  std::vector<LoggedPacket> packets() const;
  int connectionCount() const;
  bool logHas(const std::string& line) const;
  // Waits up to the given time for the line to appear in the log.
  bool waitForLine(const std::string& line, int seconds) const;

 private:
  testing_support::TempDir dir_;
  int pid_ = -1;
  int port_ = 0;
};

std::string fakeServerBinary();

}  // namespace fake_test
