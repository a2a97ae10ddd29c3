// Escaping texts from statistics files for the machine-readable outputs.
#pragma once

#include <string>
#include <string_view>

namespace rowprobe::history {

// Appends text with every byte that is not part of a valid UTF-8 sequence replaced by U+FFFD.
void appendValidUtf8(std::string& out, std::string_view text);

// A JSON string literal, quotes included; valid UTF-8 whatever the input.
void appendJsonString(std::string& out, std::string_view text);

// A Prometheus label value without its quotes: backslash, double quote and line feed escaped.
void appendLabelValue(std::string& out, std::string_view text);

}  // namespace rowprobe::history
