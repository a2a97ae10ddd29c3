// Host facts on Windows: the processor of the machine itself (not of the emulation a
// 32-bit or x64-on-ARM process may run in) and the process id.
#include <windows.h>

#include "mysql/system/host_facts.h"

namespace mysql::detail {
namespace {

std::string architectureName(WORD architecture) {
  switch (architecture) {
    case PROCESSOR_ARCHITECTURE_AMD64:
      return "x86_64";
    case PROCESSOR_ARCHITECTURE_ARM64:
      return "aarch64";
    case PROCESSOR_ARCHITECTURE_INTEL:
      return "x86";
    default:
      return "unknown";
  }
}

}  // namespace

HostFacts localHostFacts() {
  SYSTEM_INFO info{};
  GetNativeSystemInfo(&info);
  return {"Windows", architectureName(info.wProcessorArchitecture),
          std::to_string(GetCurrentProcessId())};
}

}  // namespace mysql::detail
