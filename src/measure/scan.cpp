// Numbers are parsed with std::from_chars: locale-free, no allocation, exact rounding.
#include "measure/scan.h"

#include <charconv>
#include <cstdint>
#include <system_error>

#include "common/hex.h"
#include "mysql/column_types.h"

namespace rowprobe {
namespace {

constexpr size_t kMaxQuotedValue = 64;

// The value in double quotes with escapes, so that server bytes cannot break the line.
std::string quoteValue(std::string_view text) {
  std::string out = "\"";
  size_t shown = text.size() > kMaxQuotedValue ? kMaxQuotedValue : text.size();
  for (size_t i = 0; i < shown; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      out += "\\x";
      out += hexDigit(c >> 4);
      out += hexDigit(c);
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  if (shown < text.size()) out += "...";
  return out;
}

Status conversionError(size_t index, const mysql::ColumnInfo& column, std::string_view text,
                       const char* kind, const char* reason) {
  return Status::failure("converting column " + std::to_string(index + 1) + " (" + column.name +
                         ") value " + quoteValue(text) + " to " + kind + ": " + reason);
}

const char* reasonOf(std::errc ec) {
  return ec == std::errc::result_out_of_range ? "value out of range" : "invalid syntax";
}

// A leading '+' is a valid sign in decimal text but std::from_chars does not take it.
std::string_view skipPlus(std::string_view text) {
  if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
  return text;
}

template <typename T>
std::errc parseInteger(std::string_view text, T& value) {
  if constexpr (std::is_signed_v<T>) text = skipPlus(text);
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc() && ptr != text.data() + text.size()) return std::errc::invalid_argument;
  return ec;
}

// True when a syntactically valid decimal text has a magnitude below 1, i.e. an out-of-range
// result of it is an underflow rather than an overflow.
bool isBelowOne(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  // Decimal exponent of the first non-zero digit, before the 'e' part.
  long long leadExponent = 0;
  bool seenPoint = false, seenDigit = false;
  long long integerDigits = 0;
  for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
    char c = text[i];
    if (c == '.') {
      seenPoint = true;
    } else if (!seenDigit && c == '0') {
      if (seenPoint) --leadExponent;
    } else {
      if (!seenDigit) {
        seenDigit = true;
        if (seenPoint) --leadExponent;
      }
      if (!seenPoint) ++integerDigits;
    }
  }
  if (seenDigit && integerDigits > 0) leadExponent = integerDigits - 1;
  long long exponent = 0;
  if (i < text.size()) {
    std::string_view e = skipPlus(text.substr(i + 1));
    // Exponents too long for 64 bits are far outside every range; their sign decides.
    if (std::from_chars(e.data(), e.data() + e.size(), exponent).ec != std::errc())
      exponent = (!e.empty() && e[0] == '-') ? -(1LL << 40) : (1LL << 40);
  }
  return leadExponent + exponent < 0;
}

template <typename T>
std::errc parseFloat(std::string_view text, T& value) {
  text = skipPlus(text);
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ptr != text.data() + text.size()) return std::errc::invalid_argument;
  // A tiny magnitude rounds to zero rather than failing; only overflow is out of range.
  if (ec == std::errc::result_out_of_range && isBelowOne(text)) {
    value = text[0] == '-' ? -T(0) : T(0);
    return std::errc();
  }
  return ec;
}

}  // namespace

Status scanRow(std::span<const mysql::ColumnInfo> columns, std::span<const mysql::Field> fields,
               ColumnValue* out) {
  if (fields.size() != columns.size()) {
    return Status::failure("row has " + std::to_string(fields.size()) + " fields for " +
                           std::to_string(columns.size()) + " columns");
  }
  for (size_t i = 0; i < columns.size(); ++i) {
    const mysql::Field& field = fields[i];
    ColumnValue& value = out[i];
    if (field.isNull) {
      value.kind = ColumnValue::Kind::Null;
      continue;
    }
    const std::string_view text = field.view();
    std::errc ec{};
    const char* kind = nullptr;
    switch (columns[i].type) {
      case mysql::ColumnType::LongLong:
        if (columns[i].isUnsigned()) {
          value.kind = ColumnValue::Kind::Uint64;
          ec = parseInteger(text, value.u64);
          kind = "uint64";
          break;
        }
        [[fallthrough]];
      case mysql::ColumnType::Tiny:
      case mysql::ColumnType::Short:
      case mysql::ColumnType::Long:
      case mysql::ColumnType::Int24:
      case mysql::ColumnType::Year:
        value.kind = ColumnValue::Kind::Int64;
        ec = parseInteger(text, value.i64);
        kind = "int64";
        break;
      case mysql::ColumnType::Float:
        value.kind = ColumnValue::Kind::Float32;
        ec = parseFloat(text, value.f32);
        kind = "float32";
        break;
      case mysql::ColumnType::Double:
        value.kind = ColumnValue::Kind::Float64;
        ec = parseFloat(text, value.f64);
        kind = "float64";
        break;
      default:
        value.kind = ColumnValue::Kind::Bytes;
        value.bytes = text;
        continue;
    }
    if (ec != std::errc()) return conversionError(i, columns[i], text, kind, reasonOf(ec));
  }
  return okStatus();
}

}  // namespace rowprobe
