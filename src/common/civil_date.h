// Proleptic Gregorian calendar arithmetic on days since 1970-01-01, in 64 bits so that no
// instant overflows; the one place the program turns dates into day counts and back.
#pragma once

#include <cstdint>

namespace rowprobe {

struct CivilDate {
  int64_t year;
  int month;  // 1 to 12
  int day;    // 1 to 31
};

// Days since 1970-01-01 of a date (H. Hinnant's days_from_civil); negative before it.
int64_t daysFromCivil(int64_t year, int month, int day);

// The date of a day count (H. Hinnant's civil_from_days).
CivilDate civilFromDays(int64_t days);

bool isLeapYear(int64_t year);

// 28 to 31; month 1 to 12.
int daysInMonth(int64_t year, int month);

}  // namespace rowprobe
