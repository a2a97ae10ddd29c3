// The client's row path alone: Rows::next() over a result of 100,000 rows of five text
// columns (the bench5 shape: an id, a short name, a double, a DATETIME, a TINYINT) held in
// memory, in rows fetched per second. Each iteration logs in and reads the result head
// outside the timing, then times next() and a look at every field up to the end.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mysql/session/client_state.h"
#include "support/memory_transport.h"
#include "support/server_script.h"

namespace {

namespace t = mysql_test;

constexpr int kRows = 100000;

std::string sessionBytes() {
  std::vector<std::vector<std::optional<std::string>>> rows;
  rows.reserve(kRows);
  for (int i = 1; i <= kRows; ++i) {
    rows.push_back({std::to_string(i), std::string("name-") + std::to_string(i * 7919 % 100000),
                    std::to_string(i * 1.37 / 7), std::string("2024-01-01 00:00:00"),
                    std::to_string(i % 128)});
  }
  // Sequence numbers wrap at 256, as a server's do.
  std::string count;
  mysql::detail::putLenenc(count, 5);
  uint8_t seq = 1;
  std::string out = t::packet(0, t::greeting()) + t::packet(2, t::ok()) + t::packet(seq++, count);
  for (const char* name : {"id", "name", "score", "created", "flag"}) {
    out += t::packet(seq++, t::columnDef(name));
  }
  out += t::packet(seq++, t::eof());
  for (const auto& r : rows) out += t::packet(seq++, t::row(r));
  out += t::packet(seq, t::eof());
  return out;
}

void BM_NextOverInMemoryRows(benchmark::State& state) {
  const std::string bytes = sessionBytes();
  const mysql::detail::DsnConfig config{"rp", "pw", "tcp", "127.0.0.1:3306", ""};
  int64_t fetched = 0;
  size_t seen = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto db = mysql::detail::openWithDialer(
        config,
        [&](const mysql::detail::DsnConfig&)
            -> mysql::Result<std::unique_ptr<mysql::detail::Transport>> {
          return std::unique_ptr<mysql::detail::Transport>(
              std::make_unique<t::MemoryTransport>(bytes));
        });
    auto rows = db->query("SELECT * FROM bench5");
    if (!rows.ok()) {
      state.SkipWithError(rows.status().text().c_str());
      return;
    }
    mysql::Rows& cursor = **rows;
    state.ResumeTiming();
    for (;;) {
      mysql::Fetch fetch = cursor.next();
      if (!fetch.row()) break;
      for (const mysql::Field& f : cursor.fields()) seen += f.size;
      ++fetched;
    }
    state.PauseTiming();
    rows->reset();
    db.reset();
    state.ResumeTiming();
  }
  benchmark::DoNotOptimize(seen);
  state.SetItemsProcessed(fetched);
}

BENCHMARK(BM_NextOverInMemoryRows)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
