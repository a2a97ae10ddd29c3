// Local listeners that make a client wait, for the time-out tests. Each binds 127.0.0.1 on
// a free port and closes everything it opened when destroyed.
#pragma once

#include <string>
#include <vector>

#include "support/harness.h"

namespace testing_support {

// Accepts connections (the system completes them) and never sends a byte.
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  int port() const { return port_; }
  // How many connections have arrived so far (taken from the queue and kept open).
  int connections();

 private:
  int fd_ = -1;
  int port_ = 0;
  std::vector<int> accepted_;
};

// A listener whose accept queue is kept full, so a further connect stays unanswered: the
// system drops its SYN and the client's connect does not complete.
class FullBacklogListener {
 public:
  FullBacklogListener();
  ~FullBacklogListener();
  FullBacklogListener(const FullBacklogListener&) = delete;
  FullBacklogListener& operator=(const FullBacklogListener&) = delete;
  int port() const { return port_; }
  // Whether the queue could be filled (a probe connect stayed pending).
  bool full() const { return full_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  bool full_ = false;
  std::vector<int> fillers_;
};

// The time-out cases against the local stalls (a SilentListener, a FullBacklogListener and
// the scripted server's stall-rows scenario with two rows): the options that bound each
// wait, how long it takes, the failure text, and the rows reported before it ("" for none).
struct TimeOutCase {
  const char* name;
  int port;
  std::string options;
  double seconds;
  std::string failure;
  std::string rows;
};
std::vector<TimeOutCase> timeOutCases(int silentPort, int fullBacklogPort, int stallingPort);

// A configuration for the scripted server or a listener on the port, with client options.
TestConfig scriptedServerConfig(int port, const std::string& options);

}  // namespace testing_support
