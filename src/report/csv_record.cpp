// CSV quoting. Leading white space is quoted so that readers which trim fields keep it;
// "\." alone is quoted because some loaders take that line as the end of the data.
#include "report/csv_record.h"

#include <array>

namespace rowprobe {
namespace {

// The UTF-8 encodings of the Unicode white-space characters beyond ASCII. Matching these
// byte prefixes is the same as decoding the first character: an invalid or overlong
// sequence can never equal one of them.
constexpr std::array<std::string_view, 19> multiByteSpaces = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};

bool startsWithSpace(std::string_view field) {
  const unsigned char first = static_cast<unsigned char>(field.front());
  if (first == ' ' || (first >= 0x09 && first <= 0x0D)) return true;
  for (std::string_view space : multiByteSpaces) {
    if (field.starts_with(space)) return true;
  }
  return false;
}

}  // namespace

bool fieldNeedsQuotes(std::string_view field) {
  if (field.empty()) return false;
  if (field == "\\.") return true;
  if (field.find_first_of(",\"\r\n") != std::string_view::npos) return true;
  return startsWithSpace(field);
}

void appendCsvRecord(std::string& out, const std::vector<std::string_view>& fields) {
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    const std::string_view field = fields[i];
    if (!fieldNeedsQuotes(field)) {
      out += field;
      continue;
    }
    out += '"';
    for (char c : field) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  out += '\n';
}

}  // namespace rowprobe
