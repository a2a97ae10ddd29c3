// Generated statistics files: the texts come from the same formatters rowprobe uses.
#include "history_files.h"

#include <charconv>

#include "common/statistics_format.h"
#include "report/csv_record.h"
#include "report/time_parse.h"
#include "report/time_text.h"

namespace rowprobe::bench {
namespace {

using namespace statistics_format;

// An 11-character Base58 text for a number.
std::string fingerprintOf(uint64_t n) {
  static constexpr char alphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
  // Digits fill in from the right over a text of '1', the alphabet's zero digit, so small numbers
  // come out padded: 1000 is 17 * 58 + 14 and gives "111111111JF". Eleven places hold any 64-bit
  // value.
  std::string out(11, '1');
  for (int i = 10; i >= 0 && n > 0; --i, n /= 58) out[static_cast<size_t>(i)] = alphabet[n % 58];
  return out;
}

// Holds for 0 to 99 only; a larger value would give a first character past '9'.
std::string twoDigits(int v) {
  return {static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
}

}  // namespace

std::string statisticsFileName(int query, int32_t day) {
  std::string date = formatIsoDate(day);
  // The later dash goes first, since removing the one at 4 would shift it: "2025-01-01",
  // "2025-0101", "20250101".
  date.erase(7, 1);
  date.erase(4, 1);
  return std::string(fileNamePrefix) + fingerprintOf(1000u + static_cast<uint64_t>(query)) +
         std::string(fileNameSeparator) + date + std::string(fileNameSuffix);
}

std::string statisticsFileText(int query, int32_t day, int runs) {
  // The same offset as in statisticsFileName, so the hash in the records matches the one in the
  // file's name.
  const std::string queryHash = fingerprintOf(1000u + static_cast<uint64_t>(query));
  const std::string date = formatIsoDate(day);
  std::string out;
  appendCsvRecord(out, {headerRule});
  appendCsvRecord(out, {headerSentence});
  appendCsvRecord(out,
                  {std::string(serverPrefix) + "db" + std::to_string(query % 3) + ".example;"});
  appendCsvRecord(out, {std::string(databasePrefix) + "shop;"});
  appendCsvRecord(out, {std::string(startingFromPrefix) + date + " 00:00:00"});
  appendCsvRecord(out, {sqlQueryLine});
  appendCsvRecord(out,
                  {"  SELECT id, name, price FROM items WHERE shop = " + std::to_string(query)});
  appendCsvRecord(out, {headerRule});
  appendCsvRecord(out, {});
  appendCsvRecord(out, std::vector<std::string_view>(columnNames.begin(), columnNames.end()));
  // Seeded from day and query alone, so the same arguments give the same bytes on every run. The
  // odd multiplier keeps a nonzero seed nonzero; from zero, the xorshift below would yield only
  // zeros.
  uint64_t x = 0x9E3779B97F4A7C15ull * static_cast<uint64_t>(day * 131 + query + 1);
  for (int run = 0; run < runs; ++run) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // From 2 ms to just under 42 ms.
    const int64_t nanoseconds = 2'000'000 + static_cast<int64_t>(x % 40'000'000);
    // Row count and result hash change together every 600 runs: a day of 1440 runs has changes at
    // runs 600 and 1200.
    const int64_t rows = 1000 + (run / 600);
    const std::string resultHash = fingerprintOf(77u + static_cast<uint64_t>(run / 600));
    // The run number is the minute of the day: run 754 falls at 12:34. From run 1440 on, the clock
    // starts again at 00 on the same date.
    const std::string time = date + "T" + twoDigits(run / 60 % 24) + ":" + twoDigits(run % 60) +
                             ":" + twoDigits(static_cast<int>(x % 60)) + "Z";
    appendCsvRecord(out,
                    {std::to_string(rows), queryHash, resultHash, formatDuration(nanoseconds),
                     formatSeconds(durationSeconds(nanoseconds)), time, time, "READ UNCOMMITTED"});
  }
  return out;
}

}  // namespace rowprobe::bench
