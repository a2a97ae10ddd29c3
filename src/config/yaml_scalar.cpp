// YAML 1.1 implicit typing, written out by hand to keep each rule visible.
#include "config/yaml_scalar.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace rowprobe::yaml {
namespace {

// Decides which YAML type a piece of text spells and converts the numeric spellings to values. The
// functions keep no state and work on the text alone, apart from resolvedTag, which also weighs a
// node's tag, kind and quoting before it tries the recognisers in turn. looksLikeInt and parseInt
// share intForm, so they agree on shape, though parseInt also refuses values that do not fit.
// parseFloat likewise starts from looksLikeFloat.
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// 99 is above every base in use, so the single test against the base in intForm rejects foreign
// characters and too-large digits alike.
int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// The comparison is exact and case-sensitive: "Null" is in the null list, but "nULL" is not and
// stays a string.
bool oneOf(std::string_view text, std::initializer_list<std::string_view> forms) {
  for (std::string_view form : forms) {
    if (text == form) return true;
  }
  return false;
}

struct IntForm {
  bool negative = false;
  int base = 10;
  // A view into the caller's text, so an IntForm must not outlive it.
  std::string_view digits;  // may contain underscores
};

// Splits sign and base prefix; empty optional when the text has no integer shape.
std::optional<IntForm> intForm(std::string_view text) {
  IntForm form;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    form.negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // Requires a digit right after the optional sign, which turns away "", "-", "+-1" and "_1".
  if (text.empty() || !isDigit(text[0])) return std::nullopt;
  // The length test leaves a bare "0x" to the octal branch, where the x is refused as a digit.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'o' || text[1] == 'b')) {
    form.base = text[1] == 'x' ? 16 : text[1] == 'o' ? 8 : 2;
    text.remove_prefix(2);
  } else if (text.size() > 1 && text[0] == '0') {
    // A leading zero means octal: "010" is 8, and "08" is no integer because 8 is not below the
    // base. A lone "0" stays decimal.
    form.base = 8;
  }
  bool anyDigit = false;
  for (char c : text) {
    if (c == '_') continue;
    if (digitValue(c) >= form.base) return std::nullopt;
    anyDigit = true;
  }
  // Reached with underscores alone after a prefix, as in "0x_"; "0x_1F" has digits and passes.
  if (!anyDigit) return std::nullopt;
  form.digits = text;
  return form;
}

}  // namespace

// Empty text counts as null, so a key written with no value resolves to the null tag.
bool isNullText(std::string_view text) {
  return oneOf(text, {"", "~", "null", "Null", "NULL"});
}

bool isBoolText(std::string_view text) {
  return oneOf(text,
               {"y",    "Y",    "yes",   "Yes",   "YES",   "n",  "N",  "no", "No",  "NO",  "true",
                "True", "TRUE", "false", "False", "FALSE", "on", "On", "ON", "off", "Off", "OFF"});
}

// Tests the shape only; a number too long for 64 bits still looks like an integer here, while
// parseInt returns nothing for it.
bool looksLikeInt(std::string_view text) {
  return intForm(text).has_value();
}

std::optional<int64_t> parseInt(std::string_view text) {
  std::optional<IntForm> form = intForm(text);
  if (!form) return std::nullopt;
  // Accumulate the magnitude; the negative range is one larger than the positive.
  const uint64_t limit = form->negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t magnitude = 0;
  for (char c : form->digits) {
    if (c == '_') continue;
    auto digit = static_cast<uint64_t>(digitValue(c));
    auto base = static_cast<uint64_t>(form->base);
    // Tests before multiplying, so the arithmetic cannot wrap. For a positive decimal at magnitude
    // 922337203685477580, a next digit of 7 gives exactly the limit and passes; for 8 the quotient
    // drops to 922337203685477579 and the text is refused.
    if (magnitude > (limit - digit) / base) return std::nullopt;
    magnitude = magnitude * base + digit;
  }
  if (!form->negative) return static_cast<int64_t>(magnitude);
  // This magnitude has no positive int64_t counterpart to negate, so the minimum is returned
  // directly.
  if (magnitude == uint64_t{1} << 63) return std::numeric_limits<int64_t>::min();
  return -static_cast<int64_t>(magnitude);
}

bool looksLikeFloat(std::string_view text) {
  std::string_view rest = text;
  if (!rest.empty() && (rest[0] == '-' || rest[0] == '+')) rest.remove_prefix(1);
  if (oneOf(rest, {".inf", ".Inf", ".INF"})) return true;
  // Compares the whole text, not the part after the sign, so "-.nan" is not a float although
  // "-.inf" is.
  if (oneOf(text, {".nan", ".NaN", ".NAN"})) return true;
  size_t i = 0;
  size_t mantissaDigits = 0;
  if (i < rest.size() && isDigit(rest[i])) {
    for (; i < rest.size() && (isDigit(rest[i]) || rest[i] == '_'); ++i) {
      if (rest[i] != '_') ++mantissaDigits;
    }
  }
  bool point = i < rest.size() && rest[i] == '.';
  if (point) {
    for (++i; i < rest.size() && (isDigit(rest[i]) || rest[i] == '_'); ++i) {
      if (rest[i] != '_') ++mantissaDigits;
    }
  }
  // Underscores were not counted, so "." and "._" fail here, while ".5" and "1." go on.
  if (mantissaDigits == 0) return false;
  bool exponent = i < rest.size() && (rest[i] == 'e' || rest[i] == 'E');
  if (exponent) {
    ++i;
    if (i < rest.size() && (rest[i] == '-' || rest[i] == '+')) ++i;
    size_t start = i;
    while (i < rest.size() && isDigit(rest[i])) ++i;
    // An exponent needs at least one digit: "1e" and "1e+" are refused.
    if (i == start) return false;
  }
  // The whole text must be used up, which rejects "1.2.3". Plain "12" fails for want of a point or
  // exponent and is left to the integer rule.
  return i == rest.size() && (point || exponent);
}

std::optional<double> parseFloat(std::string_view text) {
  if (!looksLikeFloat(text)) return std::nullopt;
  std::string_view rest = text;
  bool negative = !rest.empty() && rest[0] == '-';
  if (!rest.empty() && (rest[0] == '-' || rest[0] == '+')) rest.remove_prefix(1);
  if (rest.size() == 4 && rest[0] == '.' && (rest[1] == 'i' || rest[1] == 'I')) {
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }
  if (rest.size() == 4 && rest[0] == '.') return std::numeric_limits<double>::quiet_NaN();
  std::string clean;
  // strtod stops at an underscore and would read "1_000.5" as 1, so they are dropped first.
  for (char c : text) {
    if (c != '_') clean += c;
  }
  // Only decimal forms get this far (hex and the inf/nan words were ruled out above), and
  // the program never leaves the C locale, so the point is always the decimal separator.
  return std::strtod(clean.c_str(), nullptr);
}

// Checks digit counts and separators, not calendar ranges. Both helpers move the shared position i
// forward as they match, so the order of the calls is the grammar.
bool isTimestampText(std::string_view t) {
  auto digits = [&](size_t& i, size_t min, size_t max) {
    size_t start = i;
    while (i < t.size() && i - start < max && isDigit(t[i])) ++i;
    return i - start >= min;
  };
  auto expect = [&](size_t& i, char c) {
    if (i < t.size() && t[i] == c) return ++i, true;
    return false;
  };
  size_t i = 0;
  if (!digits(i, 4, 4) || !expect(i, '-')) return false;
  // Remembered to measure widths later. In "2024-01-02" the month starts at 5 and the day at 8, a
  // distance of 3 with the dash. "2024-1-2" is refused alone but accepted when a time follows.
  size_t monthStart = i;
  if (!digits(i, 1, 2) || !expect(i, '-')) return false;
  size_t dayStart = i;
  if (!digits(i, 1, 2)) return false;
  // The date alone needs two-digit month and day.
  if (i == t.size()) return dayStart - monthStart == 3 && i - dayStart == 2;
  if (t[i] == 'T' || t[i] == 't') {
    ++i;
  } else {
    size_t start = i;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
    // Without a T, at least one blank must separate date and time.
    if (i == start) return false;
  }
  if (!digits(i, 1, 2) || !expect(i, ':') || !digits(i, 2, 2) || !expect(i, ':') ||
      !digits(i, 2, 2)) {
    return false;
  }
  // The minimum of 0 lets a point stand without digits after it, so the result needs no check.
  if (expect(i, '.')) digits(i, 0, std::string_view::npos);
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
  if (i == t.size()) return true;
  if (t[i] == 'Z') return i + 1 == t.size();
  if (t[i] != '-' && t[i] != '+') return false;
  ++i;
  if (!digits(i, 1, 2)) return false;
  // Zone minutes are optional, but a colon demands two digits: "+5" and "+05:30" pass, "+05:3"
  // does not.
  if (expect(i, ':') && !digits(i, 2, 2)) return false;
  return i == t.size();
}

std::string resolvedTag(const Node& node) {
  // An explicit tag wins without a look at the value; "!" falls through to the node's kind.
  if (!node.tag.empty() && node.tag != "!") return node.tag;
  switch (node.kind) {
    case NodeKind::Sequence:
      return std::string(seqTag);
    case NodeKind::Mapping:
      return std::string(mapTag);
    case NodeKind::Scalar:
      break;
  }
  // Keeps a quoted "123" or "true" a string.
  if (!node.plain || node.tag == "!") return std::string(strTag);
  const std::string& v = node.value;
  if (isNullText(v)) return std::string(nullTag);
  if (isBoolText(v)) return std::string(boolTag);
  // For example, "010" resolves to int, "1e3" to float, "2024-01-02" to timestamp, and "08" passes
  // every test and ends as a string.
  if (looksLikeInt(v)) return std::string(intTag);
  if (looksLikeFloat(v)) return std::string(floatTag);
  if (isTimestampText(v)) return std::string(timestampTag);
  return std::string(strTag);
}

std::string shortTag(std::string_view tag) {
  // substr shortens its count at the end of the text, so a tag shorter than the prefix just
  // compares unequal.
  if (tag.substr(0, tagPrefix.size()) == tagPrefix) {
    return "!!" + std::string(tag.substr(tagPrefix.size()));
  }
  return std::string(tag);
}

}  // namespace rowprobe::yaml
