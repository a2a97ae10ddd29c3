// Statistics files as rowprobe writes them, generated for the history benchmarks: one query
// per file and day, a run every minute, varied times and an occasional result change.
#pragma once

#include <cstdint>
#include <string>

namespace rowprobe::bench {

// The whole file of query `query` on day `day` (days since 1970-01-01) with `runs` records.
std::string statisticsFileText(int query, int32_t day, int runs);

// The file's name: rowprobe_<fingerprint>_<YYYYMMDD>.csv.
std::string statisticsFileName(int query, int32_t day);

}  // namespace rowprobe::bench
