// Records per second of rowprobe-history's reader on one core, over generated files held
// in memory (no disk in the figures), against a reference measured in the same run: a plain
// memchr scan for line feeds over the same bytes, the least any line reader has to do.
//   history_bench [benchmark flags]
//   history_bench --write-files DIR DAYS QUERIES RUNS_PER_DAY   (files for the memory script)
//   history_bench --write-probe DIR DAYS PROBE RUNS_PER_DAY     (one probe's files, DAYS up to
//                                                               today, for the archive script)
#include <benchmark/benchmark.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "history/query_history.h"
#include "history/statistics_reader.h"
#include "history_files.h"
#include "report/time_parse.h"

namespace {

using namespace rowprobe;
using namespace rowprobe::history;

constexpr int kDays = 30;
constexpr int kRunsPerDay = 1440;  // one a minute

struct Corpus {
  std::vector<std::string> files;
  size_t bytes = 0;
  size_t records = 0;
};

const Corpus& corpus() {
  static const Corpus c = [] {
    Corpus out;
    const int32_t first = daysFromCivil(2026, 1, 1);
    for (int d = 0; d < kDays; ++d) {
      out.files.push_back(bench::statisticsFileText(1, first + d, kRunsPerDay));
      out.bytes += out.files.back().size();
      out.records += kRunsPerDay;
    }
    return out;
  }();
  return c;
}

class CountingSink : public RecordSink {
 public:
  explicit CountingSink(HistoryBuilder* builder) : builder_(builder) {}
  void onRecord(const HeaderBlock* header, const RunRecord& record) override {
    ++records;
    if (builder_ != nullptr) (void)builder_->add(header, record);
  }
  void onProblem(uint64_t, std::string_view) override { ++problems; }
  size_t records = 0, problems = 0;

 private:
  HistoryBuilder* builder_;
};

Status readFrom(StatisticsReader& reader, const std::string& text, RecordSink& sink) {
  size_t at = 0;
  return reader.read(
      [&](char* buffer, size_t size) -> ssize_t {
        const size_t n = std::min(size, text.size() - at);
        std::memcpy(buffer, text.data() + at, n);
        at += n;
        return static_cast<ssize_t>(n);
      },
      sink);
}

void report(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * corpus().records));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus().bytes));
}

// Reference: find every line feed, nothing else.
void BM_LineScan(benchmark::State& state) {
  for (auto _ : state) {
    size_t lines = 0;
    for (const std::string& file : corpus().files) {
      const char* p = file.data();
      const char* end = p + file.size();
      while ((p = static_cast<const char*>(std::memchr(p, '\n', end - p))) != nullptr) {
        ++lines;
        ++p;
      }
    }
    benchmark::DoNotOptimize(lines);
  }
  report(state);
}

// Splitting and checking every field of every record.
void BM_Read(benchmark::State& state) {
  StatisticsReader reader;
  for (auto _ : state) {
    CountingSink sink(nullptr);
    for (const std::string& file : corpus().files)
      if (!readFrom(reader, file, sink).ok()) state.SkipWithError("read failed");
    if (sink.records != corpus().records || sink.problems != 0) state.SkipWithError("wrong count");
  }
  report(state);
}

// What the terminal view and check mode do: read, then sum up per day.
void BM_ReadAndSummarise(benchmark::State& state) {
  StatisticsReader reader;
  for (auto _ : state) {
    HistoryBuilder builder(false);
    CountingSink sink(&builder);
    for (const std::string& file : corpus().files) {
      if (!readFrom(reader, file, sink).ok()) state.SkipWithError("read failed");
      builder.endFile();
    }
    benchmark::DoNotOptimize(builder.finish());
  }
  report(state);
}

BENCHMARK(BM_LineScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndSummarise)->Unit(benchmark::kMillisecond);

int writeFiles(const std::string& dir, int days, int queries, int runs) {
  const int32_t first = daysFromCivil(2025, 1, 1);
  for (int q = 0; q < queries; ++q) {
    for (int d = 0; d < days; ++d) {
      std::ofstream out(dir + "/" + bench::statisticsFileName(q, first + d), std::ios::binary);
      out << bench::statisticsFileText(q, first + d, runs);
      if (!out) return 1;
    }
  }
  return 0;
}

// The probe's query files of the DAYS days up to today (UTC), so that the forms that read only
// the recent days find the archive's newest month where they look.
int writeProbe(const std::string& dir, int days, int probe, int runs) {
  const int32_t today = static_cast<int32_t>(std::time(nullptr) / 86'400);
  for (int d = 0; d < days; ++d) {
    const int32_t day = today - days + 1 + d;
    std::ofstream out(dir + "/" + bench::statisticsFileName(probe, day), std::ios::binary);
    out << bench::statisticsFileText(probe, day, runs);
    if (!out) return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--write-files")
    return writeFiles(argv[2], std::stoi(argv[3]), std::stoi(argv[4]), std::stoi(argv[5]));
  if (argc == 6 && std::string(argv[1]) == "--write-probe")
    return writeProbe(argv[2], std::stoi(argv[3]), std::stoi(argv[4]), std::stoi(argv[5]));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
