// Walking UTF-8 text by code point, for escapers that must see characters, not bytes.
#pragma once

#include <string>
#include <string_view>

namespace rowprobe::history {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes the code point at text[pos] and advances pos past it. An invalid or cut sequence
// (overlong forms, surrogates, above U+10FFFF) yields U+FFFD and consumes one byte.
char32_t nextCodePoint(std::string_view text, size_t& pos);

// Appends the code point in UTF-8.
void appendUtf8(std::string& out, char32_t cp);

}  // namespace rowprobe::history
