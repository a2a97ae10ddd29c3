// The Windows zone table, its fall-backs, and local time under Windows-style zone rules.
#include "common/windows_zone.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rowprobe {
namespace {

TEST(WindowsZoneTable, HasEveryNameOnceInSortedOrder) {
  ASSERT_EQ(windowsZoneTableSize, 139u);
  for (size_t i = 1; i < windowsZoneTableSize; ++i) {
    EXPECT_LT(std::string(windowsZoneTable[i - 1].name), std::string(windowsZoneTable[i].name));
  }
  for (size_t i = 0; i < windowsZoneTableSize; ++i) {
    EXPECT_EQ(findWindowsZone(windowsZoneTable[i].name), &windowsZoneTable[i]);
  }
}

TEST(WindowsZoneTable, GivesTheIanaAbbreviations) {
  struct Case {
    const char* name;
    const char* standard;
    const char* daylight;
  } cases[] = {
      {"Eastern Standard Time", "EST", "EDT"},
      {"W. Europe Standard Time", "CET", "CEST"},
      {"Russian Standard Time", "MSK", "MSK"},
      {"Arabic Standard Time", "+03", "+03"},
      {"UTC", "UTC", "UTC"},
      {"AUS Eastern Standard Time", "AEST", "AEDT"},
      {"Nepal Standard Time", "+0545", "+0545"},
      {"GMT Standard Time", "GMT", "BST"},
      {"Dateline Standard Time", "-12", "-12"},
      {"Tokyo Standard Time", "JST", "JST"},
  };
  for (const Case& c : cases) {
    const WindowsZoneRow* row = findWindowsZone(c.name);
    ASSERT_NE(row, nullptr) << c.name;
    EXPECT_STREQ(row->standard, c.standard) << c.name;
    EXPECT_STREQ(row->daylight, c.daylight) << c.name;
  }
}

TEST(WindowsZoneTable, MatchesWholeNamesOnly) {
  for (const char* name :
       {"", "Eastern Standard", "eastern standard time", "Eastern Standard Time ", "UTC+", "zzz"}) {
    EXPECT_EQ(findWindowsZone(name), nullptr) << name;
  }
}

TEST(WindowsZoneAbbreviations, LookUpTranslateThenFallBackToCapitals) {
  std::vector<std::string> asked;
  const ZoneNameTranslation registry = [&](std::string_view name) -> std::string {
    asked.emplace_back(name);
    if (name == "Hora est\xc3\xa1ndar del Este") return "Eastern Standard Time";
    if (name == "Heure Normale Inconnue") return "Inconnue Standard Time";  // not in the table
    return {};
  };
  struct Case {
    const char* standard;
    const char* daylight;
    const char* wantStandard;
    const char* wantDaylight;
    bool translated;
  } cases[] = {
      {"W. Europe Standard Time", "W. Europe Daylight Time", "CET", "CEST", false},
      {"Hora est\xc3\xa1ndar del Este", "Hora de verano del Este", "EST", "EDT", true},
      {"Heure Normale Inconnue",
       "Heure Avanc\xc3\xa9"
       "e Inconnue",
       "HNI", "HAI", true},
      {"Mitteleurop\xc3\xa4ische Zeit", "Mitteleurop\xc3\xa4ische Sommerzeit", "MZ", "MS", true},
      {"hora local", "hora de verano", "", "", true},
      {"", "", "", "", true},
  };
  for (const Case& c : cases) {
    asked.clear();
    const ZoneAbbreviations got = windowsZoneAbbreviations(c.standard, c.daylight, registry);
    EXPECT_EQ(got.standard, c.wantStandard) << c.standard;
    EXPECT_EQ(got.daylight, c.wantDaylight) << c.standard;
    // Only a name the table lacks goes to the registry, and only the standard name.
    EXPECT_EQ(asked,
              c.translated ? std::vector<std::string>{c.standard} : std::vector<std::string>{})
        << c.standard;
  }
  EXPECT_EQ(windowsZoneAbbreviations("Zona X", "Zona Y", nullptr).standard, "ZX");
}

// Rules as Windows states them for US Eastern time since 2007: second Sunday of March at
// 02:00 standard time, first Sunday of November at 02:00 daylight time.
WindowsZoneRules easternRules() {
  WindowsZoneRules r;
  r.bias = 300;
  r.daylightBias = -60;
  r.daylightDate = {0, 3, 0, 2, 2, 0, 0, 0};
  r.standardDate = {0, 11, 0, 1, 2, 0, 0, 0};
  return r;
}

// Australian Eastern time: summer spans the new year.
WindowsZoneRules sydneyRules() {
  WindowsZoneRules r;
  r.bias = -600;
  r.daylightBias = -60;
  r.daylightDate = {0, 10, 0, 1, 2, 0, 0, 0};  // first Sunday of October
  r.standardDate = {0, 4, 0, 1, 3, 0, 0, 0};   // first Sunday of April, 03:00 daylight time
  return r;
}

std::string fields(const LocalFields& f) {
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02d-%02d %02d:%02d:%02d %+lld %s",
                static_cast<long long>(f.year), f.month, f.day, f.hour, f.minute, f.second,
                static_cast<long long>(f.offsetSeconds), f.abbreviation.c_str());
  return text;
}

TEST(WindowsZoneRules, OffsetsAndNamesAroundEveryTransition) {
  const ZoneAbbreviations eastern{"EST", "EDT"};
  const ZoneAbbreviations sydney{"AEST", "AEDT"};
  struct Case {
    WindowsZoneRules rules;
    ZoneAbbreviations names;
    int64_t utc;
    const char* want;
  } cases[] = {
      // 2025-03-09 06:59:59 UTC is 01:59:59 EST; one second later it is 03:00 EDT.
      {easternRules(), eastern, 1741503599, "2025-03-09 01:59:59 -18000 EST"},
      {easternRules(), eastern, 1741503600, "2025-03-09 03:00:00 -14400 EDT"},
      // 2025-11-02 05:59:59 UTC is 01:59:59 EDT; then 01:00 EST again.
      {easternRules(), eastern, 1762063199, "2025-11-02 01:59:59 -14400 EDT"},
      {easternRules(), eastern, 1762063200, "2025-11-02 01:00:00 -18000 EST"},
      // 2024 is a leap year whose second Sunday of March is the 10th.
      {easternRules(), eastern, 1710054000, "2024-03-10 03:00:00 -14400 EDT"},
      {easternRules(), eastern, 1735689600, "2024-12-31 19:00:00 -18000 EST"},
      // Southern summer across the new year; April 6, 2025 03:00 AEDT ends it.
      {sydneyRules(), sydney, 1735689600, "2025-01-01 11:00:00 +39600 AEDT"},
      {sydneyRules(), sydney, 1743868799, "2025-04-06 02:59:59 +39600 AEDT"},
      {sydneyRules(), sydney, 1743868800, "2025-04-06 02:00:00 +36000 AEST"},
      {sydneyRules(), sydney, 1751328000, "2025-07-01 10:00:00 +36000 AEST"},
      // October 5, 2025 02:00 AEST starts it again.
      {sydneyRules(), sydney, 1759593600, "2025-10-05 03:00:00 +39600 AEDT"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fields(windowsLocalFields(c.rules, c.names, c.utc)), c.want) << c.utc;
  }
}

TEST(WindowsZoneRules, ZonesWithoutDaylightTimeOrWithDatesOfOtherYears) {
  WindowsZoneRules kathmandu;
  kathmandu.bias = -345;
  EXPECT_EQ(fields(windowsLocalFields(kathmandu, {"+0545", "+0545"}, 1735689600)),
            "2025-01-01 05:45:00 +20700 +0545");

  // A date given with its year applies to that year only.
  WindowsZoneRules once = easternRules();
  once.daylightDate = {2025, 3, 0, 9, 2, 0, 0, 0};
  once.standardDate = {2025, 11, 0, 2, 2, 0, 0, 0};
  EXPECT_TRUE(windowsDaylightAt(once, 1751328000));   // 2025-07-01
  EXPECT_FALSE(windowsDaylightAt(once, 1782864000));  // 2026-07-01

  // "Fifth" Sunday means the last one, also in a month that has only four.
  WindowsZoneRules last = easternRules();
  last.bias = 0;
  last.daylightDate = {0, 2, 0, 5, 1, 0, 0, 0};  // last Sunday of February
  last.standardDate = {0, 10, 0, 5, 1, 0, 0, 0};
  EXPECT_FALSE(windowsDaylightAt(last, 1740272399));  // 2025-02-23 00:59:59 UTC
  EXPECT_TRUE(windowsDaylightAt(last, 1740272400));   // 2025-02-23 01:00:00 UTC
}

}  // namespace
}  // namespace rowprobe
