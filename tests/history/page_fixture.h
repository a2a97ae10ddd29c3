// Fixture data for the history page tests: a short query with known changes and a missing day,
// a query whose every text is hostile, a long minutely history that the chart must bucket, and
// a day with a run that took no measurable time.
#pragma once

#include <cstddef>
#include <vector>

#include "history/html_report.h"

namespace rowprobe::history::testing {

// What the browser should find drawn for one query, known from how the fixture was built.
struct ExpectedChart {
  size_t points = 0;     // points of the run series
  size_t logPoints = 0;  // the same on the logarithmic scale, where a time of 0 has no place
  size_t marks = 0;      // change marks
  size_t dayPoints = 0;  // points of the daily median line: two per day with a time span
};

struct PageFixture {
  std::vector<HtmlQuery> queries;
  std::vector<ExpectedChart> expected;
};

// The hostile query text, also used for the result fingerprints and other fields.
extern const char* const kHostileText;

PageFixture makePageFixture();

}  // namespace rowprobe::history::testing
