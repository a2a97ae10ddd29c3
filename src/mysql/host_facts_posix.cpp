// Host facts from uname and getpid.
#include <sys/utsname.h>
#include <unistd.h>

#include "mysql/host_facts.h"

namespace mysql {

HostFacts hostFacts() {
  HostFacts facts{"Linux", "unknown", std::to_string(getpid())};
  utsname names{};
  if (uname(&names) == 0) {
    facts.os = names.sysname;
    facts.platform = names.machine;
  }
  return facts;
}

}  // namespace mysql
