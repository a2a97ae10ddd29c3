// Decoding %XX escapes.
#include "mysql/percent_decode.h"

#include "mysql/errors.h"
#include "mysql/quote.h"
#include "mysql/tls_errors.h"

namespace mysql {
namespace {

// Turns %XX escapes back into bytes and refuses text holding a broken one. percentDecode copies
// the input byte by byte and takes the value of both digits from hexValue, where -1 marks a
// character that is no hex digit.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Result<std::string> percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // The length test comes first, so no digit is read past the end: "a%4" fails at i = 1, since 1
    // + 2 >= 3.
    if (i + 2 >= text.size() || hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0) {
      return Status::failure(Kind::InvalidDsn,
                             withText(errors::kBadEscape, quoted(text.substr(i, 3))));
    }
    out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
    i += 2;
  }
  return out;
}

}  // namespace mysql
