// The address rules every platform's transport shares.
#pragma once

#include <string_view>

namespace mysql {

// The system's resolver wraps a numeric port above 65535 around to another port; such a
// port is refused instead. Names are left to the resolver.
bool portInRange(std::string_view port);

}  // namespace mysql
