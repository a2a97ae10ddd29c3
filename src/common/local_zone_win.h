// The registry part of the Windows zone, open to tests.
#pragma once

#include <string>
#include <string_view>

namespace rowprobe {

// The English name (the registry key) of the zone whose standard name, as the system shows
// it (MUI_Std resolved) or as stored (Std), is the given one; empty when none is.
std::string englishZoneName(std::string_view localisedName);

}  // namespace rowprobe
