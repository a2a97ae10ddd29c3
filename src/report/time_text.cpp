// Time and duration texts built digit by digit, so no locale or C library format can
// change them.
#include "report/time_text.h"

#include <charconv>
#include <string_view>
#include <system_error>

#include "common/local_zone.h"

namespace rowprobe {
namespace {

constexpr std::string_view microSign = "\xC2\xB5";  // U+00B5, not the Greek mu

void appendUnsigned(std::string& out, uint64_t value) {
  char buf[24];
  auto result = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, result.ptr);
}

void appendPadded(std::string& out, int64_t value, int width) {
  uint64_t magnitude = static_cast<uint64_t>(value);
  if (value < 0) {
    out += '-';
    magnitude = 0 - magnitude;
    --width;
  }
  char buf[24];
  auto result = std::to_chars(buf, buf + sizeof buf, magnitude);
  for (auto n = result.ptr - buf; n < width; ++n) out += '0';
  out.append(buf, result.ptr);
}

// "." and the digits of fraction / 10^digits with trailing zeros removed; nothing for 0.
void appendFraction(std::string& out, uint64_t fraction, int digits) {
  if (fraction == 0) return;
  while (fraction % 10 == 0) {
    fraction /= 10;
    --digits;
  }
  out += '.';
  appendPadded(out, static_cast<int64_t>(fraction), digits);
}

void appendDate(std::string& out, const LocalFields& f, std::string_view separator) {
  appendPadded(out, f.year, 4);
  out += separator;
  appendPadded(out, f.month, 2);
  out += separator;
  appendPadded(out, f.day, 2);
}

void appendTimeOfDay(std::string& out, const LocalFields& f) {
  appendPadded(out, f.hour, 2);
  out += ':';
  appendPadded(out, f.minute, 2);
  out += ':';
  appendPadded(out, f.second, 2);
}

// Sign, then hours and whole minutes of the absolute offset.
void appendOffset(std::string& out, int64_t offsetSeconds, std::string_view separator) {
  out += offsetSeconds < 0 ? '-' : '+';
  const int64_t minutes = (offsetSeconds < 0 ? -offsetSeconds : offsetSeconds) / 60;
  appendPadded(out, minutes / 60, 2);
  out += separator;
  appendPadded(out, minutes % 60, 2);
}

}  // namespace

std::string formatFullTime(const TimeValue& value) {
  const LocalFields f = localFields(value.wallSeconds);
  std::string out;
  appendDate(out, f, "-");
  out += ' ';
  appendTimeOfDay(out, f);
  appendFraction(out, static_cast<uint64_t>(value.wallNanoseconds), 9);
  out += ' ';
  appendOffset(out, f.offsetSeconds, "");
  out += ' ';
  if (f.abbreviation.empty()) {
    appendOffset(out, f.offsetSeconds, "");
  } else {
    out += f.abbreviation;
  }
  if (value.monotonic > 0) {
    out += " m=+";
    appendUnsigned(out, static_cast<uint64_t>(value.monotonic / 1'000'000'000));
    out += '.';
    appendPadded(out, value.monotonic % 1'000'000'000, 9);
  }
  return out;
}

std::string formatDuration(int64_t nanoseconds) {
  // The magnitude as unsigned, so the most negative value needs no special case.
  const uint64_t u =
      nanoseconds < 0 ? 0 - static_cast<uint64_t>(nanoseconds) : static_cast<uint64_t>(nanoseconds);
  if (u == 0) return "0s";
  std::string out;
  if (nanoseconds < 0) out += '-';
  if (u < 1'000) {
    appendUnsigned(out, u);
    out += "ns";
  } else if (u < 1'000'000) {
    appendUnsigned(out, u / 1'000);
    appendFraction(out, u % 1'000, 3);
    out += microSign;
    out += 's';
  } else if (u < 1'000'000'000) {
    appendUnsigned(out, u / 1'000'000);
    appendFraction(out, u % 1'000'000, 6);
    out += "ms";
  } else {
    const uint64_t s = u / 1'000'000'000;
    if (s >= 3600) {
      appendUnsigned(out, s / 3600);
      out += 'h';
    }
    if (s >= 60) {
      appendUnsigned(out, s / 60 % 60);
      out += 'm';
    }
    appendUnsigned(out, s % 60);
    appendFraction(out, u % 1'000'000'000, 9);
    out += 's';
  }
  return out;
}

std::string formatSeconds(double seconds) {
  // to_chars in fixed form is exact and correctly rounded (ties to even) for any magnitude;
  // 309 integer digits is the most a double can have.
  char buf[400];
  auto result = std::to_chars(buf, buf + sizeof buf, seconds, std::chars_format::fixed, 2);
  if (result.ec != std::errc()) return "0.00";
  return std::string(buf, result.ptr);
}

std::string formatRfc3339(const TimeValue& value) {
  const LocalFields f = localFields(value.wallSeconds);
  std::string out;
  appendDate(out, f, "-");
  out += 'T';
  appendTimeOfDay(out, f);
  if (f.offsetSeconds == 0) {
    out += 'Z';
  } else {
    appendOffset(out, f.offsetSeconds, ":");
  }
  return out;
}

std::string formatDateAndSecond(const TimeValue& value) {
  const LocalFields f = localFields(value.wallSeconds);
  std::string out;
  appendDate(out, f, "-");
  out += ' ';
  appendTimeOfDay(out, f);
  return out;
}

std::string formatDate(const TimeValue& value) {
  std::string out;
  appendDate(out, localFields(value.wallSeconds), "");
  return out;
}

}  // namespace rowprobe
