// Renders values straight into the result's tail: integers by std::to_chars, floats from
// their shortest round-trip digits, byte strings through a table of "0 " to "255 ".
#include "measure/render.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "measure/value_text.h"

namespace rowprobe {
namespace {

// Each entry is the decimal text of a byte and one separator, padded to four bytes, so one
// fixed-size copy writes it and the length says how far to advance.
struct ByteTable {
  std::array<std::array<char, 4>, 256> text{};
  std::array<uint8_t, 256> length{};
};

constexpr ByteTable makeByteTable() {
  ByteTable table;
  for (int b = 0; b < 256; ++b) {
    auto& t = table.text[static_cast<size_t>(b)];
    size_t n = 0;
    if (b >= 100) t[n++] = static_cast<char>('0' + b / 100);
    if (b >= 10) t[n++] = static_cast<char>('0' + b / 10 % 10);
    t[n++] = static_cast<char>('0' + b % 10);
    t[n++] = value_text::kBytesSeparator;
    table.length[static_cast<size_t>(b)] = static_cast<uint8_t>(n);
  }
  return table;
}

constexpr ByteTable kByteTable = makeByteTable();

void putText(ResultChecksum& out, std::string_view text) {
  std::span<char> room = out.reserve(text.size());
  std::memcpy(room.data(), text.data(), text.size());
  out.commit(text.size());
}

void renderBytes(std::string_view bytes, ResultChecksum& out) {
  if (bytes.empty()) {
    const char empty[2] = {value_text::kBytesOpen, value_text::kBytesClose};
    putText(out, {empty, 2});
    return;
  }
  out.push(value_text::kBytesOpen);
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* inEnd = in + bytes.size();
  while (in != inEnd) {
    std::span<char> room = out.reserve(4);
    char* p = room.data();
    char* const last = room.data() + room.size() - 4;  // a full four-byte copy must fit
    while (in != inEnd && p <= last) {
      std::memcpy(p, kByteTable.text[*in].data(), 4);
      p += kByteTable.length[*in];
      ++in;
    }
    // The last separator becomes the closing bracket; it was written into this very room.
    if (in == inEnd) p[-1] = value_text::kBytesClose;
    out.commit(static_cast<size_t>(p - room.data()));
  }
}

template <typename T>
void renderInteger(T value, ResultChecksum& out) {
  std::span<char> room = out.reserve(24);
  auto result = std::to_chars(room.data(), room.data() + room.size(), value);
  out.commit(static_cast<size_t>(result.ptr - room.data()));
}

// Lays out the shortest digits d1..dn with decimal exponent x (of d1) as the value text.
size_t layoutFloat(bool negative, const char* digits, size_t n, int x, char* out) {
  char* p = out;
  if (negative) *p++ = '-';
  if (x < value_text::kPlainMinExponent || x >= value_text::kPlainMaxExponent) {
    *p++ = digits[0];
    if (n > 1) {
      *p++ = '.';
      std::memcpy(p, digits + 1, n - 1);
      p += n - 1;
    }
    *p++ = 'e';
    *p++ = x < 0 ? '-' : '+';
    int magnitude = x < 0 ? -x : x;
    if (magnitude < 10) *p++ = '0';
    p = std::to_chars(p, p + 4, magnitude).ptr;
    return static_cast<size_t>(p - out);
  }
  const int pointAt = x + 1;  // P: digits before the point
  const int count = static_cast<int>(n);
  if (pointAt >= count) {
    std::memcpy(p, digits, n);
    p += n;
    for (int i = count; i < pointAt; ++i) *p++ = '0';
  } else if (pointAt > 0) {
    std::memcpy(p, digits, static_cast<size_t>(pointAt));
    p += pointAt;
    *p++ = '.';
    std::memcpy(p, digits + pointAt, n - static_cast<size_t>(pointAt));
    p += n - static_cast<size_t>(pointAt);
  } else {
    *p++ = '0';
    *p++ = '.';
    for (int i = pointAt; i < 0; ++i) *p++ = '0';
    std::memcpy(p, digits, n);
    p += n;
  }
  return static_cast<size_t>(p - out);
}

template <typename T>
void renderFloat(T value, ResultChecksum& out) {
  if (std::isnan(value)) return putText(out, value_text::kNaN);
  if (std::isinf(value))
    return putText(out, value < 0 ? value_text::kMinusInf : value_text::kPlusInf);
  const bool negative = std::signbit(value);
  if (value == 0) return putText(out, negative ? std::string_view("-0") : std::string_view("0"));

  // Shortest round-trip digits at the value's own width, as "d.ddde+XX".
  char sci[40];
  const T magnitude = negative ? -value : value;
  char* sciEnd = std::to_chars(sci, sci + sizeof sci, magnitude, std::chars_format::scientific).ptr;
  char digits[24];
  size_t n = 0;
  const char* p = sci;
  for (; p != sciEnd && *p != 'e'; ++p) {
    if (*p != '.') digits[n++] = *p;
  }
  while (n > 1 && digits[n - 1] == '0') --n;
  int exponent = 0;
  std::from_chars(p + 1 + (p[1] == '+'), sciEnd, exponent);

  std::span<char> room = out.reserve(40);
  out.commit(layoutFloat(negative, digits, n, exponent, room.data()));
}

}  // namespace

void renderValue(const ColumnValue& value, ResultChecksum& out) {
  switch (value.kind) {
    case ColumnValue::Kind::Null:
      return putText(out, value_text::kNull);
    case ColumnValue::Kind::Int64:
      return renderInteger(value.i64, out);
    case ColumnValue::Kind::Uint64:
      return renderInteger(value.u64, out);
    case ColumnValue::Kind::Float32:
      return renderFloat(value.f32, out);
    case ColumnValue::Kind::Float64:
      return renderFloat(value.f64, out);
    case ColumnValue::Kind::Bytes:
      return renderBytes(value.bytes, out);
  }
}

std::string renderValue(const ColumnValue& value) {
  ResultChecksum out(ResultChecksum::Keep::Text);
  renderValue(value, out);
  return out.toString();
}

}  // namespace rowprobe
