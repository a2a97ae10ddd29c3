// Escaping texts from statistics files for the Prometheus file (JSON and HTML escaping live
// in html_escape.h).
#pragma once

#include <string>
#include <string_view>

namespace rowprobe::history {

// A Prometheus label value without its quotes: backslash, double quote and line feed escaped,
// every byte outside a valid UTF-8 sequence replaced by U+FFFD.
void appendLabelValue(std::string& out, std::string_view text);

}  // namespace rowprobe::history
