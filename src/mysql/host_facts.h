// What the connection attributes say about the client's host; one file per platform.
#pragma once

#include <string>

namespace mysql {

struct HostFacts {
  std::string os;        // the operating system's name
  std::string platform;  // the processor architecture's name
  std::string pid;       // the process number in decimal
};

HostFacts hostFacts();

}  // namespace mysql
