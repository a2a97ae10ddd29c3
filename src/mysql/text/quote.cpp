// Quoting of names inside failure texts.
#include "mysql/text/quote.h"

#include <cstdint>

#include "mysql/text/hex.h"

namespace mysql::detail {
namespace {

// Length of the well-formed UTF-8 sequence at s[i], or 0: overlong forms, surrogates and
// code points past U+10FFFF are not characters and get byte escapes.
size_t utf8Length(std::string_view s, size_t i, uint32_t* codePoint) {
  auto at = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  unsigned char c = at(0);
  size_t n = c >= 0xC2 && c <= 0xDF   ? 2
             : c >= 0xE0 && c <= 0xEF ? 3
             : c >= 0xF0 && c <= 0xF4 ? 4
                                      : 0;
  if (n == 0 || i + n > s.size()) return 0;
  unsigned char lo = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
  unsigned char hi = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
  if (at(1) < lo || at(1) > hi) return 0;
  uint32_t cp = c & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
  for (size_t k = 1; k < n; ++k) {
    if ((at(k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (at(k) & 0x3F);
  }
  *codePoint = cp;
  return n;
}

// C1 controls and the Unicode line breaks would act on a terminal rather than show.
bool isNonPrintable(uint32_t cp) {
  return (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029;
}

}  // namespace

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\a':
        out += "\\a";
        continue;
      case '\b':
        out += "\\b";
        continue;
      case '\f':
        out += "\\f";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\v':
        out += "\\v";
        continue;
      default:
        break;
    }
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
      continue;
    }
    uint32_t cp = 0;
    if (size_t n = c >= 0x80 ? utf8Length(text, i, &cp) : 0) {
      if (isNonPrintable(cp)) {
        out += "\\u";
        appendHex(out, cp, 4);
      } else {
        out.append(text.substr(i, n));
      }
      i += n - 1;
      continue;
    }
    out += "\\x";
    appendHex(out, c, 2);
  }
  return out + "\"";
}

}  // namespace mysql::detail
