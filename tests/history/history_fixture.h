// Feeds run records to a HistoryBuilder as the reader would hand them out, keeping their
// texts alive for as long as the feeder lives.
#pragma once

#include <deque>
#include <string>
#include <string_view>

#include "history/query_history.h"
#include "report/time_parse.h"

namespace rowprobe::history::testing {

class Feeder {
 public:
  explicit Feeder(HistoryBuilder& builder) : builder_(builder) {
    probe("orders");
    use("127.0.0.1", "shop");
  }

  // The probe directory of the records that follow, as a new file would set it.
  void probe(const std::string& name) { builder_.beginFile(name); }

  void use(const std::string& server, const std::string& database,
           const std::string& query = "SELECT price FROM items\nWHERE id = 1") {
    header_.server = server;
    header_.database = database;
    header_.query = query;
    header_.generation = ++generation_;
  }

  std::string_view add(const std::string& start, int64_t nanoseconds, int64_t rows = 1,
                       const std::string& result = "Res1aaaaaaa",
                       const std::string& query = "Qry1aaaaaaa") {
    texts_.push_back(start);
    texts_.push_back(result);
    texts_.push_back(query);
    RunRecord r;
    r.startText = texts_[texts_.size() - 3];
    r.resultHash = texts_[texts_.size() - 2];
    r.queryHash = texts_.back();
    r.start = *parseRfc3339(start);
    r.end = r.start;
    r.nanoseconds = nanoseconds;
    r.rows = rows;
    return builder_.add(&header_, r);
  }

 private:
  HistoryBuilder& builder_;
  HeaderBlock header_;
  uint64_t generation_ = 0;
  std::deque<std::string> texts_;
};

}  // namespace rowprobe::history::testing
