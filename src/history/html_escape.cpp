// Escaping for the history page, over whole UTF-8 code points so that no byte sequence can
// slip past as something the browser decodes differently.
#include "history/html_escape.h"

#include <cstdint>

#include "history/utf8.h"

namespace rowprobe::history {
namespace {

void appendUnicodeEscape(std::string& out, char32_t cp) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 0xF];
}

// The C0 and C1 controls, and the bidirectional controls, which would reorder the text
// shown after them (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069).
bool isControl(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp == 0x61C || cp == 0x200E || cp == 0x200F ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

void appendHtmlText(std::string& out, std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    const char32_t cp = nextCodePoint(text, pos);
    switch (cp) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '\t':
      case '\n':
      case '\r':
        out += static_cast<char>(cp);
        break;
      default:
        appendUtf8(out, isControl(cp) ? kReplacementCharacter : cp);
    }
  }
}

void appendJsonString(std::string& out, std::string_view text) {
  out += '"';
  for (size_t pos = 0; pos < text.size();) {
    const char32_t cp = nextCodePoint(text, pos);
    switch (cp) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '<':
      case '>':
      case '&':
      case 0x2028:
      case 0x2029:
        appendUnicodeEscape(out, cp);
        break;
      default:
        if (cp < 0x20 || cp == 0x7F) {
          appendUnicodeEscape(out, cp);
        } else {
          appendUtf8(out, cp);
        }
    }
  }
  out += '"';
}

}  // namespace rowprobe::history
