// The statistics file reader over any bytes, read whole or in small pieces as the first byte says,
// with every record going through the history, the terminal view and the Prometheus text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "history/prometheus_text.h"
#include "history/query_history.h"
#include "history/statistics_reader.h"
#include "history/terminal_view.h"

namespace {

class FuzzSink : public rowprobe::history::RecordSink {
 public:
  explicit FuzzSink(rowprobe::history::HistoryBuilder& builder) : builder_(builder) {}
  void onRecord(const rowprobe::history::HeaderBlock* header,
                const rowprobe::history::RunRecord& record) override {
    (void)builder_.add(header, record);
  }
  void onProblem(uint64_t, std::string_view text) override { problems_ += text.size(); }

 private:
  rowprobe::history::HistoryBuilder& builder_;
  size_t problems_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // Mostly whole reads; a first byte below 16 cuts the bytes into pieces of 1 to 16.
  const size_t piece = data[0] < 16 ? size_t{1} + data[0] : SIZE_MAX;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  size_t left = size - 1;
  rowprobe::history::HistoryBuilder builder(true);
  FuzzSink sink(builder);
  // One reader for every input, with a small buffer so that its growth is exercised too.
  static rowprobe::history::StatisticsReader reader(256);
  // Two passes over the same bytes, as two files: header generations must not mix them up.
  for (int pass = 0; pass < 2; ++pass) {
    builder.beginFile("fuzz");
    const char* at = bytes;
    size_t remaining = left;
    rowprobe::Status status = reader.read(
        [&](char* buffer, size_t capacity) -> ssize_t {
          const size_t n = std::min({capacity, piece, remaining});
          std::memcpy(buffer, at, n);
          at += n;
          remaining -= n;
          return static_cast<ssize_t>(n);
        },
        sink);
    if (!status.ok()) __builtin_trap();  // the source never fails
    builder.endFile();
  }
  const auto queries = builder.finish();
  const std::string view = rowprobe::history::renderTerminalView(queries, true);
  const std::string metrics = rowprobe::history::renderPrometheus(queries, {"fuzz", "never"});
  return view.empty() && !metrics.empty() ? 1 : 0;
}
