// Finds or makes the TLS test certificates.
#include "tls_certs.h"

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "harness.h"

namespace testing_support {

const std::string& certDir() {
  static const std::string dir = [] {
    // A variable that is set but empty counts as unset.
    if (const char* given = std::getenv("ROWPROBE_TLS_CERTS"); given != nullptr && *given) {
      return std::string(given);
    }
    // Static, so the directory object outlives this lambda.
    static TempDir made;
    ProcessResult r = runProcess({ROWPROBE_SOURCE_DIR "/scripts/tls-certs.sh", made.path()}, ".");
    // A throw leaves dir uninitialised, so the next call runs the script again in the same
    // directory.
    if (r.exitCode != 0) throw std::runtime_error("tls-certs.sh failed: " + r.err);
    return made.path();
  }();
  return dir;
}

}  // namespace testing_support
