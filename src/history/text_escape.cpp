// Prometheus label values, walked by code point so that the file stays valid UTF-8.
#include "history/text_escape.h"

#include "history/utf8.h"

namespace rowprobe::history {

void appendLabelValue(std::string& out, std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    const char32_t cp = nextCodePoint(text, pos);
    if (cp == '\\') {
      out += "\\\\";
    } else if (cp == '"') {
      out += "\\\"";
    } else if (cp == '\n') {
      out += "\\n";
    } else {
      appendUtf8(out, cp);
    }
  }
}

}  // namespace rowprobe::history
