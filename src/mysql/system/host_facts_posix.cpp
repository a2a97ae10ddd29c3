// Host facts from uname(2) and getpid(2).
#include <sys/utsname.h>
#include <unistd.h>

#include "mysql/system/host_facts.h"

namespace mysql::detail {

HostFacts localHostFacts() {
  HostFacts facts{"Linux", "unknown", std::to_string(getpid())};
  utsname names{};
  if (uname(&names) == 0) {
    facts.os = names.sysname;
    facts.platform = names.machine;
  }
  return facts;
}

}  // namespace mysql::detail
