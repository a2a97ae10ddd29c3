// The Windows zone against the system: its offset and local time agree with the system's
// own, and a localised standard name is translated through the registry of time zones.
#include <gtest/gtest.h>
#include <windows.h>

#include <ctime>
#include <string>

#include "common/local_zone.h"
#include "common/local_zone_win.h"
#include "common/windows_zone.h"

namespace rowprobe {
namespace {

const wchar_t easternKey[] =
    L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones\\Eastern Standard Time";

TEST(WindowsZone, LocalTimeAndOffsetAgreeWithTheSystem) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    SYSTEMTIME system{};
    GetLocalTime(&system);
    const LocalFields f = localFields(static_cast<int64_t>(std::time(nullptr)));
    if (f.second != system.wSecond) continue;  // a second passed between the two readings
    EXPECT_EQ(f.year, system.wYear);
    EXPECT_EQ(f.month, system.wMonth);
    EXPECT_EQ(f.day, system.wDay);
    EXPECT_EQ(f.hour, system.wHour);
    EXPECT_EQ(f.minute, system.wMinute);
    TIME_ZONE_INFORMATION zone{};
    const DWORD id = GetTimeZoneInformation(&zone);
    ASSERT_NE(id, TIME_ZONE_ID_INVALID);
    const LONG bias =
        zone.Bias + (id == TIME_ZONE_ID_DAYLIGHT ? zone.DaylightBias : zone.StandardBias);
    EXPECT_EQ(f.offsetSeconds, -static_cast<int64_t>(bias) * 60);
    return;
  }
  FAIL() << "the clock kept moving between the readings";
}

// Sets the display name Windows shows for Eastern time, as a localised installation has it,
// and puts the previous value back afterwards.
class LocalisedEastern : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, easternKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key_),
        ERROR_SUCCESS);
    DWORD size = sizeof saved_;
    hadValue_ = RegQueryValueExW(key_, L"MUI_Std", nullptr, &savedType_,
                                 reinterpret_cast<BYTE*>(saved_), &size) == ERROR_SUCCESS;
    savedSize_ = size;
    setMuiStd(L"Hora est\u00e1ndar del Este");
  }
  void TearDown() override {
    if (key_ == nullptr) return;
    if (hadValue_) {
      RegSetValueExW(key_, L"MUI_Std", 0, savedType_, reinterpret_cast<const BYTE*>(saved_),
                     savedSize_);
    } else {
      RegDeleteValueW(key_, L"MUI_Std");
    }
    RegCloseKey(key_);
  }
  void setMuiStd(const std::wstring& text) {
    ASSERT_EQ(
        RegSetValueExW(key_, L"MUI_Std", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
        ERROR_SUCCESS);
  }

  HKEY key_ = nullptr;
  bool hadValue_ = false;
  DWORD savedType_ = 0;
  DWORD savedSize_ = 0;
  wchar_t saved_[256] = {};
};

TEST_F(LocalisedEastern, TranslatesThroughTheRegistryToTheTable) {
  EXPECT_EQ(englishZoneName("Hora est\xc3\xa1ndar del Este"), "Eastern Standard Time");
  const ZoneAbbreviations got = windowsZoneAbbreviations(
      "Hora est\xc3\xa1ndar del Este", "Hora de verano del Este", englishZoneName);
  EXPECT_EQ(got.standard, "EST");
  EXPECT_EQ(got.daylight, "EDT");
}

// Without the fixture: CTest runs tests side by side, and only one may change the registry.
TEST(WindowsZone, NamesTheRegistryDoesNotKnowFallBack) {
  EXPECT_EQ(englishZoneName("Hora Inventada Del Sur"), "");
  const ZoneAbbreviations capitals =
      windowsZoneAbbreviations("Hora Inventada Del Sur", "Verano Inventado", englishZoneName);
  EXPECT_EQ(capitals.standard, "HIDS");
  EXPECT_EQ(capitals.daylight, "VI");
  const ZoneAbbreviations none =
      windowsZoneAbbreviations("hora inventada", "verano inventado", englishZoneName);
  EXPECT_EQ(none.standard, "");
  EXPECT_EQ(none.daylight, "");
}

}  // namespace
}  // namespace rowprobe
