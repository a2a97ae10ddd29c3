// Value texts of every kind, to the byte: the result fingerprint depends on each one.
#include "measure/render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "measure/fingerprint.h"

namespace rowprobe {
namespace {

// Each builder sets the kind together with the one member that belongs to it. Both are needed: a
// default-constructed ColumnValue renders as "<nil>", so a builder that filled in the number but
// forgot the kind would test NULL instead.
ColumnValue ofDouble(double v) {
  ColumnValue c;
  c.kind = ColumnValue::Kind::Float64;
  c.f64 = v;
  return c;
}
ColumnValue ofFloat(float v) {
  ColumnValue c;
  c.kind = ColumnValue::Kind::Float32;
  c.f32 = v;
  return c;
}
ColumnValue ofInt(int64_t v) {
  ColumnValue c;
  c.kind = ColumnValue::Kind::Int64;
  c.i64 = v;
  return c;
}
ColumnValue ofUint(uint64_t v) {
  ColumnValue c;
  c.kind = ColumnValue::Kind::Uint64;
  c.u64 = v;
  return c;
}
ColumnValue ofBytes(std::string_view v) {
  ColumnValue c;
  c.kind = ColumnValue::Kind::Bytes;
  c.bytes = v;
  return c;
}

struct DoubleCase {
  double value;
  const char* text;
};

// The expected text has the fewest digits that still read back as the same double, so 0.1 stays
// "0.1" while 0.1 + 0.2 needs all 17 digits. Plain notation ends at a million: 999999 is written
// out and 1000000 becomes "1e+06". At the small end 0.0001 is plain and 0.00001 becomes "1e-05",
// the exponent having at least two digits. Negative zero keeps its sign, but NaN loses it.
TEST(RenderDouble, ShortestRoundTripLayout) {
  const DoubleCase cases[] = {
      {1, "1"},
      {-2.5, "-2.5"},
      {123456, "123456"},
      {999999, "999999"},
      {1000000, "1e+06"},
      {1234567, "1.234567e+06"},
      {123456.789, "123456.789"},
      {100000, "100000"},
      {0.0001, "0.0001"},
      {0.00012345, "0.00012345"},
      {0.00001, "1e-05"},
      {0.1 + 0.2, "0.30000000000000004"},
      {9007199254740992.0, "9.007199254740992e+15"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {-std::numeric_limits<double>::denorm_min(), "-5e-324"},
      {2.2250738585072014e-308, "2.2250738585072014e-308"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {-std::numeric_limits<double>::max(), "-1.7976931348623157e+308"},
      {1e21, "1e+21"},
      {1e100, "1e+100"},
      {0.1, "0.1"},
      {12.5, "12.5"},
      {-0.001, "-0.001"},
      {0.0, "0"},
      {-0.0, "-0"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<double>::quiet_NaN(), "NaN"},
  };
  for (const auto& c : cases) {
    // The streamed value has the default six significant digits, so 0.1 + 0.2 shows as 0.3 in a
    // failure message; the two compared texts carry the real difference.
    EXPECT_EQ(renderValue(ofDouble(c.value)), c.text) << "value " << c.value;
  }
}

struct FloatCase {
  float value;
  const char* text;
};

// Digits are chosen so that the text reads back as the same float, not the same double. 16777216
// needs eight of them, because seven would give 16777220, which is another float. The switch to
// exponents falls at the same million as for doubles.
TEST(RenderFloat, UsesSinglePrecisionDigitsNotWidened) {
  const FloatCase cases[] = {
      {0.1f, "0.1"},
      {16777216.0f, "1.6777216e+07"},
      {100000.0f, "100000"},
      {1000000.0f, "1e+06"},
      {-2.5f, "-2.5"},
      {3.4028235e38f, "3.4028235e+38"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
      {std::numeric_limits<float>::min(), "1.1754944e-38"},
      {-0.0f, "-0"},
      {0.0f, "0"},
      {std::numeric_limits<float>::infinity(), "+Inf"},
      {-std::numeric_limits<float>::infinity(), "-Inf"},
      {std::numeric_limits<float>::quiet_NaN(), "NaN"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(renderValue(ofFloat(c.value)), c.text) << "value " << c.value;
  }
  // The same value at 64-bit width shows the widening that must not happen.
  EXPECT_EQ(renderValue(ofDouble(static_cast<double>(0.1f))), "0.10000000149011612");
}

// INT64_MIN has a magnitude one above INT64_MAX, so code that negates the signed value before
// printing digits would overflow on it. UINT64_MAX would come out as "-1" if it ever passed
// through the signed path.
TEST(RenderInteger, EdgesOfBothWidths) {
  EXPECT_EQ(renderValue(ofInt(0)), "0");
  EXPECT_EQ(renderValue(ofInt(-1)), "-1");
  EXPECT_EQ(renderValue(ofInt(INT64_MIN)), "-9223372036854775808");
  EXPECT_EQ(renderValue(ofInt(INT64_MAX)), "9223372036854775807");
  EXPECT_EQ(renderValue(ofUint(0)), "0");
  EXPECT_EQ(renderValue(ofUint(UINT64_MAX)), "18446744073709551615");
}

// Bytes render as decimal numbers in brackets, whatever they spell: "1.50" gives 49 46 53 48. An
// empty value is "[]" and so stays distinct from NULL. The bytes of "\xc3\xa9" must print as 195
// and 169, which needs an unsigned reading where char is signed.
TEST(RenderOther, NullAndBytes) {
  EXPECT_EQ(renderValue(ColumnValue{}), "<nil>");
  EXPECT_EQ(renderValue(ofBytes("")), "[]");
  EXPECT_EQ(renderValue(ofBytes("ab")), "[97 98]");
  EXPECT_EQ(renderValue(ofBytes("1.50")), "[49 46 53 48]");
  EXPECT_EQ(renderValue(ofBytes("\xc3\xa9")), "[195 169]");
  // The explicit length is needed: as a plain literal, "\0" would convert to an empty view and
  // test "[]" again.
  EXPECT_EQ(renderValue(ofBytes(std::string_view("\0", 1))), "[0]");
}

// Covers texts of one, two and three digits, including the steps from 9 to 10 and from 99 to 100.
// Only byte 255, the last, is followed by the bracket instead of a space.
TEST(RenderOther, EveryByteValue) {
  std::string all;
  std::string expected = "[";
  for (int b = 0; b < 256; ++b) {
    all += static_cast<char>(b);
    expected += std::to_string(b) + (b == 255 ? "]" : " ");
  }
  EXPECT_EQ(renderValue(ofBytes(all)), expected);
}

// Values rendered across the buffer's boundary, and a value whose text is larger than the
// whole buffer: the streamed checksum must equal the checksum of the whole rendering, each
// byte's text staying whole and the closing bracket landing after the last one.
TEST(RenderOther, StreamedRenderingEqualsTheWholeText) {
  const size_t b = ResultChecksum::kBufferSize;
  std::string big(b, '\xff');  // renders to about four buffers
  // A one-digit byte among the 255s takes two characters instead of four, which shifts where the
  // later texts meet the end of the buffer. The zero in the last place makes the ending "0]"
  // rather than "255]".
  big[12345] = '\x07';
  big[b - 1] = '\0';
  std::string bigText = "[";
  for (size_t i = 0; i < big.size(); ++i) {
    bigText += std::to_string(static_cast<unsigned char>(big[i]));
    bigText += i + 1 == big.size() ? ']' : ' ';
  }
  struct Case {
    ColumnValue value;
    std::string text;
  };
  const Case values[] = {
      {ofBytes(big), bigText},
      {ofBytes("ab"), "[97 98]"},
      {ofInt(INT64_MIN), "-9223372036854775808"},
      {ofDouble(0.30000000000000004), "0.30000000000000004"},
      {ColumnValue{}, "<nil>"},
  };
  // Lead-ins that leave a tail too short for "255 ", exactly full, and just past a drain.
  for (size_t lead : {size_t{0}, size_t{1}, b - 21, b - 3, b - 1, b, b + 1}) {
    // With b - 21 the 21 free bytes take the 20 characters of INT64_MIN and then the trailing "7",
    // filling the buffer to its last byte.
    for (const Case& c : values) {
      ResultChecksum streamed;
      ResultChecksum kept(ResultChecksum::Keep::Text);
      std::string expected(lead, 'x');
      // While this loop runs, expected holds only the lead-in, which both streams receive. The
      // value's text and the "7" are added to it afterwards, so moving that step inside the loop
      // would give the second stream a different start.
      for (ResultChecksum* d : {&streamed, &kept}) {
        d->append(expected);
        renderValue(c.value, *d);
        // A second value after the first shows that the stream was left at the right position,
        // with no gap or overwritten byte.
        renderValue(ofInt(7), *d);
      }
      expected += c.text + "7";
      EXPECT_EQ(streamed.size(), expected.size()) << lead << " " << c.text.substr(0, 20);
      EXPECT_TRUE(kept.toString() == expected) << lead << " " << c.text.substr(0, 20);
      EXPECT_EQ(fingerprint(streamed), fingerprint(std::string_view(expected)))
          << lead << " " << c.text.substr(0, 20);
    }
  }
}

// The rows (1, 23) and (12, 3) give the same text, so a fingerprint cannot tell where one value
// ended. Adding a separator would change the fingerprint of every result with more than one value.
TEST(RenderOther, ValuesJoinWithoutSeparators) {
  ResultChecksum a(ResultChecksum::Keep::Text), b(ResultChecksum::Keep::Text);
  renderValue(ofInt(1), a);
  renderValue(ofInt(23), a);
  renderValue(ofInt(12), b);
  renderValue(ofInt(3), b);
  EXPECT_EQ(a.toString(), "123");
  EXPECT_EQ(b.toString(), "123");
}

}  // namespace
}  // namespace rowprobe
