// The bytes of one CSV record: comma separator, bare line feed, and the quoting rules of
// the statistics file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rowprobe {

// Whether the field must be written between double quotes.
bool fieldNeedsQuotes(std::string_view field);

// Appends the fields, separated by commas, and one line feed.
void appendCsvRecord(std::string& out, const std::vector<std::string_view>& fields);

}  // namespace rowprobe
