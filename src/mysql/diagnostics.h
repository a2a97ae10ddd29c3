// The client's own diagnostic lines: "[mysql] YYYY/MM/DD HH:MM:SS text" on standard error,
// one write per line. Never given a password, scramble or key.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace mysql {

void diagnostic(std::string_view text);

// Tests capture the lines (already prefixed, with the line feed); nullptr restores stderr.
void setDiagnosticSink(std::function<void(std::string_view line)> sink);

}  // namespace mysql
