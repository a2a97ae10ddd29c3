// The duration and RFC 3339 readers against the formatters: every written text reads back
// as its value, and every other text is refused with a reason.
#include "report/time_parse.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "common/clock.h"
#include "common/local_zone.h"
#include "report/time_text.h"

namespace rowprobe {
namespace {

// The ends of the 64-bit range matter because they are not symmetric: the magnitude of the minimum
// is one more than the maximum, so a reader cannot build it as a positive int64_t and then negate
// it.
constexpr int64_t minDuration = std::numeric_limits<int64_t>::min();
constexpr int64_t maxDuration = std::numeric_limits<int64_t>::max();

TEST(ParseDuration, ReadsBackEveryFormOfTheFormatter) {
  // The values sit on both sides of each change of unit, such as 999 and 1000 ns, or
  // 59'999'999'999 and 60'000'000'000 ns, where the text goes from seconds to minutes.
  const int64_t values[] = {0,
                            1,
                            850,
                            999,
                            1000,
                            1500,
                            999'999,
                            1'000'000,
                            4'683'070,
                            15'625'000,
                            999'999'999,
                            1'000'000'000,
                            1'500'000'000,
                            59'999'999'999,
                            60'000'000'000,
                            61'500'000'000,
                            3'600'000'000'000,
                            3'723'000'000'001,
                            -1500,
                            -60'000'000'000,
                            maxDuration,
                            minDuration,
                            minDuration + 1};
  for (int64_t value : values) {
    const std::string text = formatDuration(value);
    Result<int64_t> parsed = parseDuration(text);
    // The assertion ends the test before a value is taken from a failed result, and prints the
    // text that was refused.
    ASSERT_TRUE(parsed.ok()) << text << ": " << parsed.status().text();
    EXPECT_EQ(*parsed, value) << text;
  }
  // One hour, two minutes and three seconds are 3723 s, and the ninth decimal adds the last
  // nanosecond. These literals do not depend on the formatter, so an error shared by both
  // directions would still show.
  EXPECT_EQ(*parseDuration("1h2m3.000000001s"), 3'723'000'000'001);
  EXPECT_EQ(*parseDuration("1.5\xC2\xB5s"), 1500);
}

// The shift spreads the values from single nanoseconds to hundreds of years; unshifted 64-bit
// values would nearly all be huge. The right shift keeps the sign, so negative durations are
// covered too, and a shift of 63 leaves only 0 or -1. The fixed seed makes a failure repeatable.
TEST(ParseDuration, RandomValuesRoundTrip) {
  std::mt19937_64 random(20261221);
  for (int i = 0; i < 200'000; ++i) {
    // Spread over every magnitude: a random value shifted right by a random amount.
    const int64_t value =
        static_cast<int64_t>(random()) >> std::uniform_int_distribution<int>(0, 63)(random);
    const std::string text = formatDuration(value);
    Result<int64_t> parsed = parseDuration(text);
    ASSERT_TRUE(parsed.ok()) << text << ": " << parsed.status().text();
    ASSERT_EQ(*parsed, value) << text;
  }
}

// A duration has exactly one accepted spelling, the one the formatter writes. So 0.5s is refused
// because it is written 500ms, 60s because it is 1m0s, and 1h5s because it is 1h0m5s. The last
// range case is one nanosecond above the maximum.
TEST(ParseDuration, RefusesEveryOtherSpelling) {
  struct Case {
    const char* text;
    const char* reason;
  };
  const Case cases[] = {
      {"", "empty"},
      {"-0s", "zero has no sign"},
      {"00s", "leading zero"},
      {"5", "unknown unit"},
      {"5us", "unexpected characters"},
      {"5\xCE\xBCs", "unexpected characters"},  // Greek mu
      {"1000ns", "count outside 1 to 999"},
      {"0ns", "count outside 1 to 999"},
      {"012ns", "leading zero"},
      {"1.5ns", "unexpected characters"},
      {"1.50\xC2\xB5s", "trailing zero"},
      {"1.2345\xC2\xB5s", "too many fraction digits"},
      {"1.ms", "no digits after the point"},
      {".5ms", "no digits before the unit"},
      {"1000ms", "count outside 1 to 999"},
      {"0.5s", "below one second"},
      {"60s", "60 seconds or more must use minutes"},
      {"1m60s", "seconds outside 0 to 59"},
      {"60m0s", "minutes outside their range"},
      {"0m5s", "minutes outside their range"},
      {"1m05s", "leading zero"},
      {"1h5s", "minutes missing"},
      {"01h0m0s", "hours must be written without padding"},
      {"1h0m0.0000000001s", "too many fraction digits"},
      {"2562048h0m0s", "out of the 64-bit range"},
      {"2562047h47m16.854775808s", "out of the 64-bit range"},
      {"+1s", "no digits"},
      {"1s ", "unknown unit"},
      {" 1s", "no digits"},
      {"1,5ms", "unexpected characters"},
  };
  for (const Case& c : cases) {
    Result<int64_t> parsed = parseDuration(c.text);
    ASSERT_FALSE(parsed.ok()) << c.text;
    // The reason only has to appear somewhere in the status text, so the reader may add context
    // around it, but rewording a reason means changing this table.
    EXPECT_NE(parsed.status().text().find(c.reason), std::string::npos)
        << c.text << " -> " << parsed.status().text();
  }
  // The most negative value is only reachable with its sign.
  EXPECT_EQ(*parseDuration("-2562047h47m16.854775808s"), minDuration);
}

class ParseRfc3339 : public testing::Test {
 protected:
  // Runs even when an assertion leaves a test early, so a zone set inside the loop does not leak
  // into later tests.
  void TearDown() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

TEST_F(ParseRfc3339, ReadsBackTheFormatterInSeveralZones) {
  const char* zones[] = {"UTC", "Europe/Moscow", "America/St_Johns", "Asia/Kathmandu",
                         "Pacific/Kiritimati"};
  // The instants push the local date across boundaries: 0 is still 31 December 1969 in St John's,
  // and the last one, the final second of 2099 in UTC, is already 2100 in Moscow.
  const int64_t instants[] = {0, 951782400 /* 2000-02-29 */, 1741933613, 4102444799};
  for (const char* zone : zones) {
    setenv("TZ", zone, 1);
    tzset();
    for (int64_t instant : instants) {
      TimeValue v;
      v.wallSeconds = instant;
      const std::string text = formatRfc3339(v);
      Result<Rfc3339Time> parsed = parseRfc3339(text);
      ASSERT_TRUE(parsed.ok()) << text << ": " << parsed.status().text();
      EXPECT_EQ(parsed->unixSeconds, instant) << text;
      EXPECT_EQ(parsed->offsetSeconds, localFields(instant).offsetSeconds) << text;
      // localDay is the day as written in the text, not the UTC day, so it must match the first
      // ten characters in every zone.
      EXPECT_EQ(formatIsoDate(parsed->localDay), text.substr(0, 10));
    }
  }
  setenv("TZ", "UTC", 1);
  tzset();
  // A numeric zero offset is accepted although the formatter writes Z. UTC is the written time
  // minus the offset, so -04:30 adds 4.5 * 3600 = 16200 seconds.
  EXPECT_EQ(parseRfc3339("2025-03-14T09:26:53+00:00")->unixSeconds, 1741944413);
  EXPECT_EQ(parseRfc3339("2025-03-14T09:26:53-04:30")->unixSeconds, 1741944413 + 16200);
}

TEST_F(ParseRfc3339, RefusesOtherTexts) {
  const char* texts[] = {
      "",
      "2025-03-14 09:26:53Z",
      "2025-03-14t09:26:53Z",
      "2025-03-14T09:26:53z",
      "2025-03-14T09:26:53.5Z",
      "2025-02-29T09:26:53Z",
      "2024-13-01T00:00:00Z",
      "2024-00-01T00:00:00Z",
      "2024-01-00T00:00:00Z",
      "2024-01-01T24:00:00Z",
      "2024-01-01T00:60:00Z",
      "2024-01-01T00:00:60Z",
      "2024-01-01T00:00:00+0300",
      "2024-01-01T00:00:00+03:60",
      "2024-01-01T00:00:00*03:00",
      "2024-01-01T00:00:00+24:00",
      "20x4-01-01T00:00:00Z",
  };
  for (const char* text : texts) {
    Result<Rfc3339Time> parsed = parseRfc3339(text);
    EXPECT_FALSE(parsed.ok()) << text;
    if (!parsed.ok()) {
    }
  }
  // The counterpart to the refusals: a real leap day and the highest hour, minute and second are
  // accepted.
  EXPECT_TRUE(parseRfc3339("2024-02-29T23:59:59Z").ok());
}

// The round trip alone would pass if both conversions were shifted by the same amount; the fixed
// days 0 and 11017 rule that out. The loop reaches about 2190 years to each side of 1970, so it
// includes negative day numbers and several 400-year leap cycles.
TEST(CivilDays, AgreeWithTheCalendarAcrossCenturies) {
  EXPECT_EQ(daysFromCivil(1970, 1, 1), 0);
  EXPECT_EQ(daysFromCivil(2000, 3, 1), 11017);
  EXPECT_EQ(*parseIsoDate("2026-12-21"), daysFromCivil(2026, 12, 21));
  for (int32_t day = -800'000; day <= 800'000; day += 37) {
    const CivilDate d = civilFromDays(day);
    ASSERT_EQ(daysFromCivil(d.year, d.month, d.day), day);
  }
  EXPECT_FALSE(parseIsoDate("2026-02-30").ok());
  EXPECT_FALSE(parseIsoDate("2026-2-3").ok());
  EXPECT_EQ(formatIsoDate(static_cast<int32_t>(daysFromCivil(2026, 2, 3))), "2026-02-03");
}

}  // namespace
}  // namespace rowprobe
