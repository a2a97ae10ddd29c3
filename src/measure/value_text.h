// The exact texts that value rendering writes besides digits.
#pragma once

#include <string_view>

namespace rowprobe::value_text {

inline constexpr std::string_view kNull = "<nil>";
inline constexpr std::string_view kNaN = "NaN";
inline constexpr std::string_view kPlusInf = "+Inf";
inline constexpr std::string_view kMinusInf = "-Inf";
inline constexpr char kBytesOpen = '[';
inline constexpr char kBytesClose = ']';
inline constexpr char kBytesSeparator = ' ';

// Floats whose decimal exponent X is below kPlainMinExponent or at least kPlainMaxExponent
// are written in exponent form ("1e+06", "1e-05"), the rest in plain form.
inline constexpr int kPlainMinExponent = -4;
inline constexpr int kPlainMaxExponent = 6;

}  // namespace rowprobe::value_text
