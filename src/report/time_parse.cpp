// Strict readers of the duration and RFC 3339 texts. They walk the text the way the
// formatters build it, so every shorter, padded or otherwise different spelling is refused.
#include "report/time_parse.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <limits>
#include <optional>

namespace rowprobe {
namespace {

constexpr std::string_view microSuffix = "\xC2\xB5s";  // U+00B5 MICRO SIGN, then "s"
constexpr uint64_t nanosPerSecond = 1'000'000'000;
constexpr uint64_t largestHours = 2'562'047;  // the hours of the most negative duration

// The text shown inside a failure, cut so a long field cannot flood a warning.
std::string shown(std::string_view text) {
  constexpr size_t limit = 40;
  if (text.size() <= limit) return std::string(text);
  return std::string(text.substr(0, limit)) + "...";
}

Status durationFailure(std::string_view text, std::string_view reason) {
  return Status::failure("duration \"" + shown(text) + "\": " + std::string(reason));
}

// Inside the readers a failure's text is the bare reason; the public parsers name the text
// read in front of it. No text is formed on success, which is every record of a sound file.
Status reason(std::string_view why) {
  return Status::failure(std::string(why));
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// A run of digits at the front of text, at most maxDigits long; advances text.
struct Number {
  uint64_t value = 0;
  size_t digits = 0;
};
Number takeDigits(std::string_view& text, size_t maxDigits) {
  Number n;
  while (!text.empty() && isDigit(text.front()) && n.digits < maxDigits) {
    n.value = n.value * 10 + static_cast<uint64_t>(text.front() - '0');
    ++n.digits;
    text.remove_prefix(1);
  }
  return n;
}

// A whole count written without padding: "0" only when zero is allowed.
bool canonicalWhole(const Number& n, std::string_view digitsText) {
  return n.digits > 0 && (n.digits == 1 || digitsText.front() != '0');
}

// The part after the point: 1 to maxDigits digits, the last one not zero, scaled to
// maxDigits digits; 0 when there is no point.
Result<uint64_t> takeFraction(std::string_view& text, size_t maxDigits) {
  if (text.empty() || text.front() != '.') return uint64_t{0};
  text.remove_prefix(1);
  const std::string_view digitsText = text;
  const Number n = takeDigits(text, maxDigits);
  if (n.digits == 0) return reason("no digits after the point");
  if (!text.empty() && isDigit(text.front()))
    return reason("too many fraction digits for the unit");
  if (digitsText[n.digits - 1] == '0') return reason("trailing zero in the fraction");
  uint64_t scaled = n.value;
  for (size_t i = n.digits; i < maxDigits; ++i) scaled *= 10;
  return scaled;
}

// "W[.F]" followed by unit, with W from 1 to 999: the ns, µs and ms forms.
Result<uint64_t> parseSmallUnit(std::string_view body, uint64_t scale, size_t fractionDigits) {
  const std::string_view wholeText = body;
  const Number whole = takeDigits(body, 4);
  if (whole.digits == 0) return reason("no digits before the unit");
  if (!canonicalWhole(whole, wholeText)) return reason("leading zero");
  if (whole.value == 0 || whole.value > 999) return reason("count outside 1 to 999 for its unit");
  uint64_t fraction = 0;
  if (fractionDigits > 0) {
    Result<uint64_t> f = takeFraction(body, fractionDigits);
    if (!f.ok()) return f;
    fraction = *f;
  }
  if (!body.empty()) return reason("unexpected characters before the unit");
  return whole.value * scale + fraction;
}

// "[Hh][Mm]S[.F]s" for durations of a second or more.
Result<uint64_t> parseClockForm(std::string_view body) {
  uint64_t hours = 0, minutes = 0;
  bool hasHours = false, hasMinutes = false;
  std::string_view text = body;
  std::string_view partText = text;
  Number part = takeDigits(text, 8);
  if (part.digits == 0) return reason("no digits");
  if (!text.empty() && text.front() == 'h') {
    if (!canonicalWhole(part, partText) || part.value == 0)
      return reason("hours must be written without padding and above 0");
    if (part.value > largestHours) return reason("out of the 64-bit range");
    hours = part.value;
    hasHours = true;
    text.remove_prefix(1);
    partText = text;
    part = takeDigits(text, 3);
    if (part.digits == 0) return reason("no minutes after the hours");
  }
  if (!text.empty() && text.front() == 'm') {
    if (!canonicalWhole(part, partText)) return reason("leading zero");
    if (part.value > 59 || (!hasHours && part.value == 0))
      return reason("minutes outside their range");
    minutes = part.value;
    hasMinutes = true;
    text.remove_prefix(1);
    partText = text;
    part = takeDigits(text, 3);
    if (part.digits == 0) return reason("no seconds after the minutes");
  } else if (hasHours) {
    return reason("minutes missing after the hours");
  }
  if (!canonicalWhole(part, partText)) return reason("leading zero");
  const uint64_t seconds = part.value;
  if (seconds > 59 && (hasHours || hasMinutes)) return reason("seconds outside 0 to 59");
  if (seconds > 59) return reason("60 seconds or more must use minutes");
  if (!hasHours && !hasMinutes && seconds == 0)
    return reason("below one second must use ms, µs or ns");
  Result<uint64_t> f = takeFraction(text, 9);
  if (!f.ok()) return f;
  if (!text.empty()) return reason("unexpected characters before the unit");
  return ((hours * 60 + minutes) * 60 + seconds) * nanosPerSecond + *f;
}

Status timeFailure(std::string_view text, std::string_view reason) {
  return Status::failure("time \"" + shown(text) + "\": " + std::string(reason));
}

// Exactly `width` digits at text[at].
bool fixedDigits(std::string_view text, size_t at, size_t width, int& value) {
  value = 0;
  for (size_t i = at; i < at + width; ++i) {
    if (!isDigit(text[i])) return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// "YYYY-MM-DD" at the front of text, checked as a calendar date.
Result<int32_t> datePart(std::string_view text) {
  // The times of one statistics file share their date: the last date read on this thread is
  // kept, which spares nearly every record the calendar arithmetic.
  thread_local std::array<char, 10> lastText{};
  thread_local int32_t lastDay = 0;
  thread_local bool haveLast = false;
  if (haveLast && text.size() >= 10 && std::memcmp(text.data(), lastText.data(), 10) == 0)
    return lastDay;
  int year = 0, month = 0, day = 0;
  if (text.size() < 10 || !fixedDigits(text, 0, 4, year) || text[4] != '-' ||
      !fixedDigits(text, 5, 2, month) || text[7] != '-' || !fixedDigits(text, 8, 2, day))
    return reason("expected YYYY-MM-DD");
  if (month < 1 || month > 12) return reason("month outside 01 to 12");
  if (day < 1 || day > daysInMonth(year, month)) return reason("no such day in the month");
  lastDay = static_cast<int32_t>(daysFromCivil(year, month, day));  // four-digit years
  std::memcpy(lastText.data(), text.data(), 10);
  haveLast = true;
  return lastDay;
}

Status dateFailure(std::string_view text, std::string_view reason) {
  return Status::failure("date \"" + shown(text) + "\": " + std::string(reason));
}

}  // namespace

namespace {

Result<int64_t> durationCore(std::string_view text) {
  if (text == "0s") return int64_t{0};
  if (text.empty()) return reason("empty");
  const bool negative = text.front() == '-';
  const std::string_view body = negative ? text.substr(1) : text;
  const auto parseBody = [&]() -> Result<uint64_t> {
    if (body.ends_with("ns")) return parseSmallUnit(body.substr(0, body.size() - 2), 1, 0);
    if (body.ends_with(microSuffix))
      return parseSmallUnit(body.substr(0, body.size() - microSuffix.size()), 1'000, 3);
    if (body.ends_with("ms")) return parseSmallUnit(body.substr(0, body.size() - 2), 1'000'000, 6);
    if (body.ends_with("s")) {
      if (body == "0s") return reason("zero has no sign");
      return parseClockForm(body.substr(0, body.size() - 1));
    }
    return reason("unknown unit (ns, \xC2\xB5s, ms or s)");
  };
  const Result<uint64_t> magnitude = parseBody();
  if (!magnitude.ok()) return magnitude.status();
  const uint64_t u = *magnitude;
  const uint64_t limit =
      static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0);
  if (u > limit) return reason("out of the 64-bit range");
  // Two's complement negation of the magnitude; exact also for the most negative value.
  return negative ? static_cast<int64_t>(0 - u) : static_cast<int64_t>(u);
}

Result<Rfc3339Time> rfc3339Core(std::string_view text) {
  if (text.size() != 20 && text.size() != 25)
    return reason("expected YYYY-MM-DDTHH:MM:SS and Z or an offset");
  const Result<int32_t> day = datePart(text);
  if (!day.ok()) return day.status();
  int hour = 0, minute = 0, second = 0;
  if (text[10] != 'T' || !fixedDigits(text, 11, 2, hour) || text[13] != ':' ||
      !fixedDigits(text, 14, 2, minute) || text[16] != ':' || !fixedDigits(text, 17, 2, second))
    return reason("expected THH:MM:SS after the date");
  if (hour > 23 || minute > 59 || second > 59) return reason("no such time of day");
  int32_t offset = 0;
  if (text.size() == 20) {
    if (text[19] != 'Z') return reason("expected Z or an offset");
  } else {
    int offsetHours = 0, offsetMinutes = 0;
    if ((text[19] != '+' && text[19] != '-') || !fixedDigits(text, 20, 2, offsetHours) ||
        text[22] != ':' || !fixedDigits(text, 23, 2, offsetMinutes))
      return reason("expected an offset of the form +HH:MM");
    if (offsetHours > 23 || offsetMinutes > 59) return reason("offset out of range");
    offset = (offsetHours * 60 + offsetMinutes) * 60 * (text[19] == '-' ? -1 : 1);
  }
  Rfc3339Time t;
  t.localDay = *day;
  t.offsetSeconds = offset;
  t.unixSeconds = int64_t{*day} * 86400 + hour * 3600 + minute * 60 + second - offset;
  return t;
}

}  // namespace

Result<int64_t> parseDuration(std::string_view text) {
  const Result<int64_t> parsed = durationCore(text);
  if (!parsed.ok()) return durationFailure(text, parsed.status().text());
  return *parsed;
}

std::optional<int64_t> durationFromText(std::string_view text) {
  const Result<int64_t> parsed = durationCore(text);
  return parsed.ok() ? std::optional<int64_t>(*parsed) : std::nullopt;
}

std::optional<Rfc3339Time> rfc3339FromText(std::string_view text) {
  const Result<Rfc3339Time> parsed = rfc3339Core(text);
  return parsed.ok() ? std::optional<Rfc3339Time>(*parsed) : std::nullopt;
}

Result<Rfc3339Time> parseRfc3339(std::string_view text) {
  const Result<Rfc3339Time> parsed = rfc3339Core(text);
  if (!parsed.ok()) return timeFailure(text, parsed.status().text());
  return *parsed;
}
Result<int32_t> parseIsoDate(std::string_view text) {
  const Result<int32_t> parsed =
      text.size() == 10 ? datePart(text) : Result<int32_t>(reason("expected YYYY-MM-DD"));
  if (!parsed.ok()) return dateFailure(text, parsed.status().text());
  return *parsed;
}

std::string formatIsoDate(int32_t days) {
  const CivilDate d = civilFromDays(days);
  char buf[16];
  const auto put = [&](size_t at, int64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) {
      buf[at + static_cast<size_t>(i)] = static_cast<char>('0' + value % 10);
      value /= 10;
    }
  };
  put(0, d.year, 4);
  buf[4] = '-';
  put(5, d.month, 2);
  buf[7] = '-';
  put(8, d.day, 2);
  return std::string(buf, 10);
}

}  // namespace rowprobe
