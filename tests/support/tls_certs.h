// The certificates of the TLS tests, made by scripts/tls-certs.sh.
#pragma once

#include <string>

namespace testing_support {

// The directory of the TLS test server's certificates (ROWPROBE_TLS_CERTS) when one runs,
// otherwise a fresh set made once per process in a temporary directory.
const std::string& certDir();

}  // namespace testing_support
