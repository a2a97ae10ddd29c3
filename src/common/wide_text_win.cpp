// Text conversion through the system's own converters; invalid input becomes U+FFFD.
#include "common/wide_text_win.h"

#include <windows.h>

namespace rowprobe {

std::wstring wideFromUtf8(std::string_view text) {
  // The system converter treats a zero length as an error, so empty text is answered here.
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  // With no output buffer the call only returns the length needed: the two bytes of "é" give 1.
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), n);
  return wide;
}

std::string utf8FromWide(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  // For UTF-8 the last two arguments must be null. One wide unit can need three bytes, as "€"
  // does.
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), n, nullptr, nullptr);
  return narrow;
}

}  // namespace rowprobe
