// printf-style formatting of the failure texts.
#include "mysql/text/errors.h"

#include <cstdarg>
#include <cstdio>

namespace mysql::detail {

// Fills message patterns, either by pasting a text over the first "%s" (a pattern without one
// comes back unchanged) or by printf rules.
std::string withText(std::string_view pattern, std::string_view text) {
  size_t at = pattern.find("%s");
  if (at == std::string_view::npos) return std::string(pattern);
  std::string out(pattern.substr(0, at));
  out.append(text);
  out.append(pattern.substr(at + 2));
  return out;
}

std::string formatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  // This measuring pass uses up copy, so args is still fresh for the writing pass.
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out;
  if (n > 0) {
    // One extra byte for the terminating NUL, cut off again below.
    out.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<size_t>(n));
  }
  va_end(args);
  return out;
}

}  // namespace mysql::detail
