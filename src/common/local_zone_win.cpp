// The Windows zone: the system's current zone and its rules for the instant's year, named
// through the abbreviation table; a localised name is first translated to its English name,
// the zone's key in the registry of time zones. An unreadable setting gives UTC.
#include "common/local_zone_win.h"

#include <windows.h>

#include <string>

#include "common/system_zone.h"
#include "common/wide_text_win.h"
#include "common/windows_zone.h"

namespace rowprobe {
namespace {

const wchar_t timeZonesKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones";

std::wstring registryText(HKEY key, const wchar_t* value) {
  wchar_t text[256];
  DWORD size = sizeof text;
  DWORD type = 0;
  if (RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) !=
          ERROR_SUCCESS ||
      type != REG_SZ) {
    return {};
  }
  return std::wstring(text, size / sizeof(wchar_t)).c_str();  // drops the terminator
}

// The name the system shows: a MUI_Std that names a resource ("@tzres.dll,-112") is
// loaded from it; one that holds plain text, as some installations have, is that text.
std::wstring muiText(HKEY key, const wchar_t* value) {
  const std::wstring raw = registryText(key, value);
  if (raw.empty() || raw[0] != L'@') return raw;
  wchar_t text[256];
  DWORD size = 0;
  if (RegLoadMUIStringW(key, value, text, sizeof text, &size, 0, nullptr) != ERROR_SUCCESS) {
    return {};
  }
  return std::wstring(text).c_str();
}

WindowsTransition transition(const SYSTEMTIME& t) {
  return {t.wYear, t.wMonth, t.wDayOfWeek, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

// The names of one zone are looked up once; a run sees at most a few zones. The system
// names the registry key of the zone in force, which is its English name; the search of
// the registry serves when it does not.
const ZoneAbbreviations& abbreviationsFor(const DYNAMIC_TIME_ZONE_INFORMATION& zone) {
  static std::wstring cachedKey, cachedStandard, cachedDaylight;
  static ZoneAbbreviations cached;
  static bool known = false;
  const std::wstring key = zone.TimeZoneKeyName;
  const std::wstring standard = zone.StandardName;
  const std::wstring daylight = zone.DaylightName;
  if (!known || key != cachedKey || standard != cachedStandard || daylight != cachedDaylight) {
    const std::string keyName = utf8FromWide(key);
    const auto toEnglish = [&keyName](std::string_view localised) {
      return findWindowsZone(keyName) != nullptr ? keyName : englishZoneName(localised);
    };
    cached = windowsZoneAbbreviations(utf8FromWide(standard), utf8FromWide(daylight), toEnglish);
    cachedKey = key;
    cachedStandard = standard;
    cachedDaylight = daylight;
    known = true;
  }
  return cached;
}

}  // namespace

std::string englishZoneName(std::string_view localised) {
  const std::wstring wanted = wideFromUtf8(localised);
  HKEY zones = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, timeZonesKey, 0, KEY_READ, &zones) != ERROR_SUCCESS) {
    return {};
  }
  std::string english;
  wchar_t name[256];
  for (DWORD i = 0;; ++i) {
    DWORD length = sizeof name / sizeof name[0];
    if (RegEnumKeyExW(zones, i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    HKEY zone = nullptr;
    if (RegOpenKeyExW(zones, name, 0, KEY_READ, &zone) != ERROR_SUCCESS) continue;
    const bool match = muiText(zone, L"MUI_Std") == wanted || registryText(zone, L"Std") == wanted;
    RegCloseKey(zone);
    if (match) {
      english = utf8FromWide(name);
      break;
    }
  }
  RegCloseKey(zones);
  return english;
}

LocalFields systemZoneFields(int64_t wallSeconds) {
  DYNAMIC_TIME_ZONE_INFORMATION zone{};
  if (GetDynamicTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) return utcFields(wallSeconds);

  // The rules of the instant's own year, where the system keeps rules per year.
  WindowsZoneRules rules;
  rules.bias = zone.Bias;
  rules.standardBias = zone.StandardBias;
  rules.daylightBias = zone.DaylightBias;
  rules.standardDate = transition(zone.StandardDate);
  rules.daylightDate = transition(zone.DaylightDate);
  const int64_t year = utcFields(wallSeconds - static_cast<int64_t>(zone.Bias) * 60).year;
  TIME_ZONE_INFORMATION yearly{};
  if (year >= 1601 && year <= 30827 &&
      GetTimeZoneInformationForYear(static_cast<USHORT>(year), &zone, &yearly)) {
    rules.bias = yearly.Bias;
    rules.standardBias = yearly.StandardBias;
    rules.daylightBias = yearly.DaylightBias;
    rules.standardDate = transition(yearly.StandardDate);
    rules.daylightDate = transition(yearly.DaylightDate);
  }
  return windowsLocalFields(rules, abbreviationsFor(zone), wallSeconds);
}

}  // namespace rowprobe
