// Windows zone arithmetic: table look-up with its fall-backs, and transition dates.
#include "common/windows_zone.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "common/civil_date.h"

namespace rowprobe {
namespace {

std::string capitalLetters(std::string_view name) {
  std::string letters;
  for (char c : name) {
    if (c >= 'A' && c <= 'Z') letters += c;
  }
  return letters;
}

ZoneAbbreviations fromRow(const WindowsZoneRow& row) {
  return {row.standard, row.daylight};
}

// The transition's local instant in the year, in milliseconds since 1970 as if local time
// were UTC; none for a transition stated for another year.
std::optional<int64_t> localTransition(const WindowsTransition& t, int64_t year) {
  if (t.month < 1 || t.month > 12) return std::nullopt;
  int day = t.day;
  if (t.year == 0) {
    const int64_t first = daysFromCivil(year, t.month, 1);
    const int firstWeekday = static_cast<int>(((first % 7) + 7 + 4) % 7);  // 1970-01-01: Thu
    day = 1 + (t.dayOfWeek - firstWeekday + 7) % 7 + (std::clamp(t.day, 1, 5) - 1) * 7;
    while (day > daysInMonth(year, t.month)) day -= 7;
  } else if (t.year != year) {
    return std::nullopt;
  }
  const int64_t days = daysFromCivil(year, t.month, day);
  return (((days * 24 + t.hour) * 60 + t.minute) * 60 + t.second) * 1000 + t.milliseconds;
}

}  // namespace

const WindowsZoneRow* findWindowsZone(std::string_view name) {
  const WindowsZoneRow* end = windowsZoneTable + windowsZoneTableSize;
  const WindowsZoneRow* row = std::lower_bound(
      windowsZoneTable, end, name,
      [](const WindowsZoneRow& r, std::string_view n) { return std::string_view(r.name) < n; });
  return row != end && row->name == name ? row : nullptr;
}

ZoneAbbreviations windowsZoneAbbreviations(std::string_view standardName,
                                           std::string_view daylightName,
                                           const ZoneNameTranslation& toEnglish) {
  if (const WindowsZoneRow* row = findWindowsZone(standardName)) return fromRow(*row);
  if (toEnglish) {
    const std::string english = toEnglish(standardName);
    if (!english.empty()) {
      if (const WindowsZoneRow* row = findWindowsZone(english)) return fromRow(*row);
    }
  }
  return {capitalLetters(standardName), capitalLetters(daylightName)};
}

bool windowsDaylightAt(const WindowsZoneRules& rules, int64_t wallSeconds) {
  if (rules.standardDate.month == 0 || rules.daylightDate.month == 0) return false;
  // The year of the instant in standard time decides which year's dates apply.
  const int64_t standardOffset = -static_cast<int64_t>(rules.bias + rules.standardBias) * 60;
  const int64_t year = utcFields(wallSeconds + standardOffset).year;
  const auto begins = localTransition(rules.daylightDate, year);
  const auto ends = localTransition(rules.standardDate, year);
  if (!begins || !ends) return false;
  // Back to UTC: the start is stated in standard time, the end in daylight time.
  const int64_t beginsUtc = *begins + static_cast<int64_t>(rules.bias + rules.standardBias) * 60000;
  const int64_t endsUtc = *ends + static_cast<int64_t>(rules.bias + rules.daylightBias) * 60000;
  const int64_t now = wallSeconds * 1000;
  if (beginsUtc < endsUtc) return now >= beginsUtc && now < endsUtc;
  return now >= beginsUtc || now < endsUtc;  // southern hemisphere: summer spans new year
}

LocalFields windowsLocalFields(const WindowsZoneRules& rules, const ZoneAbbreviations& names,
                               int64_t wallSeconds) {
  const bool daylight = windowsDaylightAt(rules, wallSeconds);
  const int64_t bias = rules.bias + (daylight ? rules.daylightBias : rules.standardBias);
  const int64_t offset = -bias * 60;
  LocalFields f = utcFields(wallSeconds + offset);
  f.offsetSeconds = offset;
  f.abbreviation = daylight ? names.daylight : names.standard;
  return f;
}

}  // namespace rowprobe
