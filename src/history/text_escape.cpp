// UTF-8 is checked by its definition (RFC 3629): no overlong forms, no surrogates, nothing
// above U+10FFFF; each byte of a broken sequence becomes one replacement character.
#include "history/text_escape.h"

namespace rowprobe::history {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// The length of the valid sequence at text[i], or 0.
size_t sequenceLength(std::string_view text, size_t i) {
  const auto at = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = at(i);
  if (c < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  if (at(i + 1) < low || at(i + 1) > high) return 0;
  for (size_t k = 2; k < length; ++k)
    if ((at(i + k) & 0xC0) != 0x80) return 0;
  return length;
}

// Calls emit(byte) for ASCII and appends valid multi-byte sequences as they are.
template <typename Emit>
void forEachCharacter(std::string& out, std::string_view text, Emit emit) {
  for (size_t i = 0; i < text.size();) {
    const size_t n = sequenceLength(text, i);
    if (n == 0) {
      out += replacement;
      ++i;
    } else if (n == 1) {
      emit(text[i]);
      ++i;
    } else {
      out.append(text.data() + i, n);
      i += n;
    }
  }
}

}  // namespace

void appendLabelValue(std::string& out, std::string_view text) {
  forEachCharacter(out, text, [&](char c) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  });
}

}  // namespace rowprobe::history
