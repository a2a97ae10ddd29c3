// What this client tells the server about the machine it runs on, read once from the system
// and handed to the handshake as plain values.
#pragma once

#include <string>

namespace mysql::detail {

struct HostFacts {
  std::string os;        // _os, e.g. "Linux"
  std::string platform;  // _platform, the machine name, e.g. "x86_64"
  std::string pid;       // _pid, the process id in decimal
};

// The running system's facts; the one place that asks the system for them.
HostFacts localHostFacts();

}  // namespace mysql::detail
