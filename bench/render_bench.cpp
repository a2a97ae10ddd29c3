// Throughput of value rendering per kind and of plain appends, in bytes of value text
// written per second. Each iteration renders a fixed batch into the streaming ResultChecksum,
// so the figures include the checksum of every byte rendered, as in a run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "measure/render.h"
#include "measure/result_checksum.h"

namespace rowprobe {
namespace {

constexpr size_t kBatch = 1024;

void runBatch(benchmark::State& state, const std::vector<ColumnValue>& values) {
  ResultChecksum out;
  uint64_t written = 0;
  for (auto _ : state) {
    uint64_t before = out.size();
    for (const ColumnValue& v : values) renderValue(v, out);
    written += out.size() - before;
  }
  benchmark::DoNotOptimize(out.crc32());
  state.SetBytesProcessed(static_cast<int64_t>(written));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * values.size()));
}

std::vector<ColumnValue> batchOf(ColumnValue::Kind kind) {
  std::vector<ColumnValue> values(kBatch);
  uint64_t x = 88172645463325252ull;  // xorshift: varied digits without a library generator
  for (size_t i = 0; i < kBatch; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    ColumnValue& v = values[i];
    v.kind = kind;
    switch (kind) {
      case ColumnValue::Kind::Int64:
        v.i64 = static_cast<int64_t>(x % 2000000) - 1000000;
        break;
      case ColumnValue::Kind::Uint64:
        v.u64 = x;
        break;
      case ColumnValue::Kind::Float32:
        v.f32 = static_cast<float>(x % 1000000) / 997.0f;
        break;
      case ColumnValue::Kind::Float64:
        v.f64 = static_cast<double>(x % 100000000) / 9973.0;
        break;
      default:
        break;
    }
  }
  return values;
}

void BM_RenderInt64(benchmark::State& s) {
  runBatch(s, batchOf(ColumnValue::Kind::Int64));
}
void BM_RenderUint64(benchmark::State& s) {
  runBatch(s, batchOf(ColumnValue::Kind::Uint64));
}
void BM_RenderFloat32(benchmark::State& s) {
  runBatch(s, batchOf(ColumnValue::Kind::Float32));
}
void BM_RenderFloat64(benchmark::State& s) {
  runBatch(s, batchOf(ColumnValue::Kind::Float64));
}
void BM_RenderNull(benchmark::State& s) {
  runBatch(s, batchOf(ColumnValue::Kind::Null));
}

// Byte strings of the given length (a 19-byte DATETIME, a 32-byte VARCHAR, a 4 KiB blob).
void BM_RenderBytes(benchmark::State& state) {
  std::string text(static_cast<size_t>(state.range(0)), '\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('0' + i * 7 % 75);
  std::vector<ColumnValue> values(kBatch);
  for (ColumnValue& v : values) {
    v.kind = ColumnValue::Kind::Bytes;
    v.bytes = text;
  }
  runBatch(state, values);
}

void BM_AppendPieces(benchmark::State& state) {
  const std::string piece(static_cast<size_t>(state.range(0)), 'x');
  ResultChecksum out;
  uint64_t written = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < kBatch; ++i) out.append(piece);
    written += kBatch * piece.size();
  }
  benchmark::DoNotOptimize(out.crc32());
  state.SetBytesProcessed(static_cast<int64_t>(written));
}

BENCHMARK(BM_RenderInt64);
BENCHMARK(BM_RenderUint64);
BENCHMARK(BM_RenderFloat32);
BENCHMARK(BM_RenderFloat64);
BENCHMARK(BM_RenderNull);
BENCHMARK(BM_RenderBytes)->Arg(19)->Arg(32)->Arg(4096);
BENCHMARK(BM_AppendPieces)->Arg(8)->Arg(100);

}  // namespace
}  // namespace rowprobe

BENCHMARK_MAIN();
