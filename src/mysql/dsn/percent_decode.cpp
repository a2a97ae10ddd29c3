// Decoding %XX escapes.
#include "mysql/dsn/percent_decode.h"

#include "mysql/text/errors.h"
#include "mysql/text/hex.h"
#include "mysql/text/quote.h"

namespace mysql::detail {

// Works in one pass and never rescans its output, so %2541 yields %41.
Result<std::string> percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Both digits must lie inside the text; the bounds test comes first to guard the reads after
    // it.
    if (i + 2 >= text.size() || hexDigitValue(text[i + 1]) < 0 || hexDigitValue(text[i + 2]) < 0) {
      return Status::failure(Kind::InvalidDsn,
                             withText(errors::kBadEscape, quoted(text.substr(i, 3))));
    }
    // For %2F this is 2 * 16 + 15 = 47, a slash.
    out.push_back(static_cast<char>(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2])));
    i += 2;
  }
  return out;
}

}  // namespace mysql::detail
