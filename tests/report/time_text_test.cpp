// Time and duration texts against fixed instants, with the zone chosen through TZ.
#include "report/time_text.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <limits>
#include <string>

#include "common/clock.h"
#include "common/local_zone.h"

namespace rowprobe {
namespace {

// The zone is state of the whole process: setenv replaces TZ and tzset makes the C library read it
// again. Tests that depend on a zone therefore choose it first, and those that leave UTC put it
// back, or the texts of later tests would shift.
void useZone(const char* tz) {
  setenv("TZ", tz, 1);
  tzset();
}

// The default monotonic reading is what gives the suffix m=+0.046875001 in the expected texts.
// Passing 0 means there is no reading, which drops the suffix and makes durationBetween use the
// wall clock.
TimeValue at(int64_t seconds, int32_t nanoseconds = 0, int64_t monotonic = 46'875'001) {
  TimeValue v;
  v.wallSeconds = seconds;
  v.wallNanoseconds = nanoseconds;
  v.monotonic = monotonic;
  return v;
}

// 2025-03-14 06:26:53 UTC
constexpr int64_t march14 = 1741933613;

// One instant and its four texts in one zone. The instant is in UTC seconds, while all the texts
// show local time.
struct ZoneCase {
  const char* zone;
  int64_t seconds;
  const char* fullTime;  // without the monotonic suffix
  const char* rfc3339;
  const char* dateAndSecond;
  const char* date;
};

class ZoneTexts : public testing::TestWithParam<ZoneCase> {
 protected:
  // Puts UTC back after each row, also when a check has failed.
  void TearDown() override { useZone("UTC"); }
};

// The four forms are checked on the same value, so they must agree on offset and local date. In
// Marquesas, 06:26:53 UTC less 9:30 is 20:56:53 on the 13th, and even the short date has to say
// 20250313.
TEST_P(ZoneTexts, AllFormsAgreeForOneInstant) {
  const ZoneCase& c = GetParam();
  useZone(c.zone);
  const TimeValue v = at(c.seconds);
  EXPECT_EQ(formatFullTime(v), std::string(c.fullTime) + " m=+0.046875001");
  EXPECT_EQ(formatRfc3339(v), c.rfc3339);
  EXPECT_EQ(formatDateAndSecond(v), c.dateAndSecond);
  EXPECT_EQ(formatDate(v), c.date);
}

// Expected abbreviations come from the system's zone data; where a zone has no letters, as in
// Kathmandu, the abbreviation is itself a number and the offset seems to appear twice. In the rule
// text <+03>-3 the sign follows POSIX, where a negative number lies east of UTC.
INSTANTIATE_TEST_SUITE_P(
    Zones, ZoneTexts,
    testing::Values(ZoneCase{"UTC", march14, "2025-03-14 06:26:53 +0000 UTC",
                             "2025-03-14T06:26:53Z", "2025-03-14 06:26:53", "20250314"},
                    // Zero offset outside UTC still gives "Z".
                    ZoneCase{"Europe/London", 1736937600, "2025-01-15 10:40:00 +0000 GMT",
                             "2025-01-15T10:40:00Z", "2025-01-15 10:40:00", "20250115"},
                    ZoneCase{"Europe/London", 1752576000, "2025-07-15 11:40:00 +0100 BST",
                             "2025-07-15T11:40:00+01:00", "2025-07-15 11:40:00", "20250715"},
                    // One second either side of the spring change in New York.
                    ZoneCase{"America/New_York", 1741503599, "2025-03-09 01:59:59 -0500 EST",
                             "2025-03-09T01:59:59-05:00", "2025-03-09 01:59:59", "20250309"},
                    ZoneCase{"America/New_York", 1741503600, "2025-03-09 03:00:00 -0400 EDT",
                             "2025-03-09T03:00:00-04:00", "2025-03-09 03:00:00", "20250309"},
                    ZoneCase{"Asia/Kolkata", march14, "2025-03-14 11:56:53 +0530 IST",
                             "2025-03-14T11:56:53+05:30", "2025-03-14 11:56:53", "20250314"},
                    ZoneCase{"Asia/Kathmandu", march14, "2025-03-14 12:11:53 +0545 +0545",
                             "2025-03-14T12:11:53+05:45", "2025-03-14 12:11:53", "20250314"},
                    ZoneCase{"Asia/Dubai", march14, "2025-03-14 10:26:53 +0400 +04",
                             "2025-03-14T10:26:53+04:00", "2025-03-14 10:26:53", "20250314"},
                    ZoneCase{"Pacific/Marquesas", march14, "2025-03-13 20:56:53 -0930 -0930",
                             "2025-03-13T20:56:53-09:30", "2025-03-13 20:56:53", "20250313"},
                    // The local date differs from the UTC date just after midnight east of UTC.
                    ZoneCase{"Asia/Tokyo", 1741964400, "2025-03-15 00:00:00 +0900 JST",
                             "2025-03-15T00:00:00+09:00", "2025-03-15 00:00:00", "20250315"},
                    ZoneCase{"UTC", 0, "1970-01-01 00:00:00 +0000 UTC", "1970-01-01T00:00:00Z",
                             "1970-01-01 00:00:00", "19700101"},
                    // A zone setting that names no readable zone is UTC, under its own name.
                    ZoneCase{":Nonexistent/Zone", march14, "2025-03-14 06:26:53 +0000 UTC",
                             "2025-03-14T06:26:53Z", "2025-03-14 06:26:53", "20250314"},
                    ZoneCase{"/nonexistent/zone", march14, "2025-03-14 06:26:53 +0000 UTC",
                             "2025-03-14T06:26:53Z", "2025-03-14 06:26:53", "20250314"},
                    // A rule text without a zone file is still honoured.
                    ZoneCase{"<+03>-3", march14, "2025-03-14 09:26:53 +0300 +03",
                             "2025-03-14T09:26:53+03:00", "2025-03-14 09:26:53", "20250314"}));

// The fraction loses its trailing zeros, and with a zero fraction the point goes too: 123'456'700
// ns is written .1234567. The forms without a fraction drop it, so 999'999'999 ns still shows
// second 53, not 54.
TEST(FullTimeText, FractionIsTrimmedAndSecondsAreCutNotRounded) {
  useZone("UTC");
  struct Case {
    int32_t nanoseconds;
    const char* expected;
  };
  const Case cases[] = {
      {0, "2025-03-14 06:26:53 +0000 UTC"},
      {500'000'000, "2025-03-14 06:26:53.5 +0000 UTC"},
      {123'456'700, "2025-03-14 06:26:53.1234567 +0000 UTC"},
      {1'000, "2025-03-14 06:26:53.000001 +0000 UTC"},
      {999'999'999, "2025-03-14 06:26:53.999999999 +0000 UTC"},
  };
  for (const Case& c : cases) {
    const TimeValue v = at(march14, c.nanoseconds, 1);
    EXPECT_EQ(formatFullTime(v), std::string(c.expected) + " m=+0.000000001") << c.nanoseconds;
    EXPECT_EQ(formatRfc3339(v), "2025-03-14T06:26:53Z");
    EXPECT_EQ(formatDateAndSecond(v), "2025-03-14 06:26:53");
  }
}

// Unlike the wall clock fraction, the suffix is not trimmed: three seconds are written
// 3.000000000. The largest reading splits into 9223372036 s and 854775807 ns.
TEST(FullTimeText, MonotonicSuffixKeepsNineDigits) {
  useZone("UTC");
  EXPECT_EQ(formatFullTime(at(0, 0, 3'000'000'000)),
            "1970-01-01 00:00:00 +0000 UTC m=+3.000000000");
  EXPECT_EQ(formatFullTime(at(0, 0, std::numeric_limits<int64_t>::max())),
            "1970-01-01 00:00:00 +0000 UTC m=+9223372036.854775807");
  // A value that never came from the clock has no reading to show.
  EXPECT_EQ(formatFullTime(at(0, 0, 0)), "1970-01-01 00:00:00 +0000 UTC");
}

// The C library gives every zone an abbreviation, so the empty one comes through the seam.
LocalFields zoneWithoutAbbreviation(int64_t seconds) {
  // Shifting the instant by the offset and splitting it as UTC gives the local clock fields:
  // 06:26:53 becomes 09:26:53. The offset must then be set by hand, as the split itself knows
  // nothing of the shift.
  LocalFields f = utcFields(seconds + 3 * 3600);
  f.offsetSeconds = 3 * 3600;
  f.abbreviation.clear();
  return f;
}

LocalFields zoneWestWithSeconds(int64_t seconds) {
  // 17 minutes 30 seconds west turns 06:26:53 into 06:09:23.
  LocalFields f = utcFields(seconds - 17 * 60 - 30);
  f.offsetSeconds = -(17 * 60 + 30);  // a historical offset with seconds
  f.abbreviation = "LMT";
  return f;
}

// With no abbreviation the numeric offset takes its place, so +0300 appears twice. An offset with
// seconds is cut toward zero to whole minutes: -1050 s is written -00:17. The hour part is zero
// there, so the minus sign has to come from the whole offset.
TEST(FullTimeText, ZoneSeamCoversMissingAbbreviationAndOffsetSeconds) {
  setZoneSource(zoneWithoutAbbreviation);
  EXPECT_EQ(formatFullTime(at(march14, 500'000'000)),
            "2025-03-14 09:26:53.5 +0300 +0300 m=+0.046875001");
  EXPECT_EQ(formatRfc3339(at(march14)), "2025-03-14T09:26:53+03:00");
  setZoneSource(zoneWestWithSeconds);
  EXPECT_EQ(formatRfc3339(at(march14)), "2025-03-14T06:09:23-00:17");
  EXPECT_EQ(formatFullTime(at(march14, 0, 0)), "2025-03-14 06:09:23 -0017 LMT");
  // The zone source is shared by the process, so it is cleared here for the tests that choose
  // their zone through TZ. The checks above are EXPECTs, which do not return early and skip this.
  setZoneSource(nullptr);
}

TEST(LocalZone, UtcFieldsMatchTheCLibraryAndSurviveExtremes) {
  // The instant -1 is 23:59:59 on 31 December 1969. It shows that days are rounded down, because
  // division toward zero would put it on 1 January with a negative second. The last value is the
  // first second of year 1.
  for (int64_t s : {int64_t{0}, int64_t{-1}, int64_t{951782400} /* 2000-02-29 */,
                    int64_t{4102444799} /* 2099-12-31 23:59:59 */, int64_t{-62135596800}}) {
    const time_t t = static_cast<time_t>(s);
    tm expected{};
    gmtime_r(&t, &expected);
    const LocalFields f = utcFields(s);
    // struct tm counts years from 1900 and months from 0, whereas LocalFields holds the calendar
    // numbers.
    EXPECT_EQ(f.year, expected.tm_year + 1900) << s;
    EXPECT_EQ(f.month, expected.tm_mon + 1) << s;
    EXPECT_EQ(f.day, expected.tm_mday) << s;
    EXPECT_EQ(f.hour * 3600 + f.minute * 60 + f.second,
              expected.tm_hour * 3600 + expected.tm_min * 60 + expected.tm_sec)
        << s;
  }
  // Beyond what localtime_r can convert, the texts still form, in UTC.
  useZone("Asia/Tokyo");
  // The year of this instant does not fit the int in struct tm, so the C library cannot convert
  // it. The closing Z shows the change to UTC, since Tokyo would end in +09:00.
  const TimeValue far = at(std::numeric_limits<int64_t>::max());
  EXPECT_FALSE(formatRfc3339(far).empty());
  EXPECT_EQ(formatRfc3339(far).back(), 'Z');
  useZone("UTC");
}

struct DurationCase {
  int64_t nanoseconds;
  const char* text;
};

class DurationText : public testing::TestWithParam<DurationCase> {};

TEST_P(DurationText, Formats) {
  EXPECT_EQ(formatDuration(GetParam().nanoseconds), GetParam().text);
}

// Nanoseconds in one second, for building the larger durations below.
constexpr int64_t second = 1'000'000'000;

// Below one second the text uses a single unit, ns, µs or ms, with a trimmed fraction. From one
// second on it uses hours, minutes and seconds, and once a larger unit appears the smaller ones
// stay even at zero: 3600 s is 1h0m0s. The minimum has no positive counterpart in int64_t, so its
// last digit is 8 where the maximum has 7.
INSTANTIATE_TEST_SUITE_P(
    Table, DurationText,
    testing::Values(
        DurationCase{0, "0s"}, DurationCase{1, "1ns"}, DurationCase{999, "999ns"},
        DurationCase{1000, "1\xC2\xB5s"}, DurationCase{1500, "1.5\xC2\xB5s"},
        DurationCase{999999, "999.999\xC2\xB5s"}, DurationCase{1000000, "1ms"},
        DurationCase{15625000, "15.625ms"}, DurationCase{999999999, "999.999999ms"},
        DurationCase{second, "1s"}, DurationCase{1500000000, "1.5s"},
        DurationCase{60 * second, "1m0s"}, DurationCase{61 * second + 500000000, "1m1.5s"},
        DurationCase{3600 * second, "1h0m0s"}, DurationCase{3723 * second + 1, "1h2m3.000000001s"},
        DurationCase{-1500, "-1.5\xC2\xB5s"}, DurationCase{-1, "-1ns"},
        DurationCase{std::numeric_limits<int64_t>::max(), "2562047h47m16.854775807s"},
        DurationCase{std::numeric_limits<int64_t>::min(), "-2562047h47m16.854775808s"}));

struct SecondsCase {
  int64_t nanoseconds;
  const char* text;
};

class SecondsText : public testing::TestWithParam<SecondsCase> {};

// Goes through durationSeconds first, so the rounding is tested on the double a real duration
// produces.
TEST_P(SecondsText, RoundsTheExactBinaryValue) {
  EXPECT_EQ(formatSeconds(durationSeconds(GetParam().nanoseconds)), GetParam().text);
}

// 0.125 and 0.375 are exact in binary, so they are true ties and go to the even digit: 0.12 and
// 0.38. 1.005 has no exact double; the nearest lies just below it, hence 1.00. A negative value
// that rounds to zero keeps its sign.
INSTANTIATE_TEST_SUITE_P(
    Table, SecondsText,
    testing::Values(SecondsCase{0, "0.00"}, SecondsCase{4999999, "0.00"},
                    SecondsCase{5000000, "0.01"}, SecondsCase{125000000, "0.12"},
                    SecondsCase{375000000, "0.38"}, SecondsCase{1005000000, "1.00"},
                    SecondsCase{2675000000, "2.67"}, SecondsCase{12345678901234, "12345.68"},
                    SecondsCase{-1000000, "-0.00"}, SecondsCase{-1500000000, "-1.50"}));

// The largest double has 309 digits before the point, and ".00" adds three. Any buffer behind this
// text needs room for all 312 characters, and one more for a minus sign.
TEST(SecondsTextExtremes, NoExponentNoGroupingNoLocale) {
  EXPECT_EQ(formatSeconds(1e22), "10000000000000000000000.00");
  EXPECT_EQ(formatSeconds(-0.0), "-0.00");
  const std::string huge = formatSeconds(std::numeric_limits<double>::max());
  EXPECT_EQ(huge.size(), 309u + 3u);
  EXPECT_EQ(huge.substr(huge.size() - 3), ".00");
}

// For -1'500'000'000 the quotient is -1 and the remainder -500'000'000, so both parts carry the
// sign and add up to -1.5. The comparisons are exact, so another way of dividing that differs only
// in the last bit could fail here.
TEST(DurationSeconds, AddsTruncatedQuotientAndSignedRemainder) {
  EXPECT_EQ(durationSeconds(1'500'000'000), 1.5);
  EXPECT_EQ(durationSeconds(-1'500'000'000), -1.5);
  // The addition is of the two parts, not one division of the whole count.
  const int64_t big = std::numeric_limits<int64_t>::max();
  EXPECT_EQ(durationSeconds(big), 9223372036.0 + 854775807 / 1e9);
}

TEST(DurationBetween, UsesMonotonicReadingsAndClamps) {
  TimeValue start = at(100, 0, 10);
  TimeValue end = at(50, 0, 25);  // the wall clock went back; the duration does not
  // Monotonic readings give 25 - 10 = 15 ns, although the wall clock went back 50 seconds.
  EXPECT_EQ(durationBetween(start, end), 15);
  EXPECT_EQ(durationBetween(end, start), -15);

  const int64_t max = std::numeric_limits<int64_t>::max();
  const int64_t min = std::numeric_limits<int64_t>::min();
  // The true difference needs more than 64 bits. Plain signed subtraction would overflow, which is
  // undefined in C++, so the result stops at the nearest end of the range.
  EXPECT_EQ(durationBetween(at(0, 0, min), at(0, 0, max)), max);
  EXPECT_EQ(durationBetween(at(0, 0, max), at(0, 0, min)), min);

  // Without monotonic readings the wall clocks are used, clamped as well.
  EXPECT_EQ(durationBetween(at(10, 500, 0), at(12, 100, 0)), 2 * second - 400);
  // With both monotonic readings 0 the wall clocks decide, as in the case above: 2 s less 400 ns.
  // Here the span in seconds already exceeds the range before it is turned into nanoseconds, so
  // the clamp must cover the multiplication too.
  EXPECT_EQ(durationBetween(at(min, 0, 0), at(max, 0, 0)), max);
}

TimeValue fixedClock() {
  return at(7, 8, 9);
}

// A real monotonic reading is at least 1, because 0 stands for no reading. The wall clock bound
// lies in November 2023, so the test needs a machine whose clock is roughly right.
TEST(ReadClock, RealReadingsArePositiveAndOrderedAndTheSourceIsReplaceable) {
  const TimeValue a = readClock();
  const TimeValue b = readClock();
  EXPECT_GE(a.monotonic, 1);
  EXPECT_GE(b.monotonic, a.monotonic);
  EXPECT_GE(a.wallNanoseconds, 0);
  EXPECT_LT(a.wallNanoseconds, 1'000'000'000);
  EXPECT_GT(a.wallSeconds, 1'700'000'000);

  setClockSource(fixedClock);
  EXPECT_EQ(readClock().monotonic, 9);
  // A null source brings the real clock back. The final reading proves it by being no earlier than
  // b, which the fixed reading of 9 ns would hardly be.
  setClockSource(nullptr);
  EXPECT_GE(readClock().monotonic, b.monotonic);
}

}  // namespace
}  // namespace rowprobe
