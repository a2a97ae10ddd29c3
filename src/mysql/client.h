// Public face of the MySQL client: a handle with a small connection pool, plain text
// statements and a forward-only cursor. Knows nothing of the program that uses it.
// One thread at a time may use a handle and its cursors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mysql/column_types.h"
#include "mysql/diagnostics.h"
#include "mysql/status.h"

namespace mysql {

struct ClientSetup {
  DiagnosticSink diagnostics;  // empty: diagnostics are dropped
  // The program's name, sent to the server as the connection attribute _client_name
  // (empty: not sent).
  std::string clientName;
};

struct ColumnInfo {
  std::string name;
  ColumnType type = ColumnType::Decimal;
  uint16_t flags = 0;  // the column flags as the server sent them
  bool isUnsigned() const { return (flags & kUnsignedFlag) != 0; }
};

// One value of the current row, viewing the cursor's receive buffer.
struct Field {
  const char* data = nullptr;
  size_t size = 0;
  bool isNull = true;
  std::string_view view() const { return {data, size}; }
};

// What Rows::next() found: a row in fields(), the clean end of the result, or a failure.
class [[nodiscard]] Fetch {
 public:
  static Fetch gotRow() { return Fetch(true); }
  static Fetch end() { return Fetch(false); }
  Fetch(Status failure) : status_(std::move(failure)) {}  // NOLINT: implicit, like Result

  bool row() const { return row_; }
  // A row or the clean end; false after a failure.
  bool ok() const { return status_.ok(); }
  const Status& status() const& { return status_; }
  Status&& status() && { return std::move(status_); }

 private:
  explicit Fetch(bool row) : row_(row) {}
  Status status_;
  bool row_ = false;
};

class Rows {
 public:
  ~Rows();
  Rows(const Rows&) = delete;
  Rows& operator=(const Rows&) = delete;

  const std::vector<ColumnInfo>& columns() const;
  size_t columnCount() const { return columns().size(); }

  // Fetches the next row of the current result. After a failure, or at the end of the last
  // result, the cursor closes itself and every later call gives the end.
  Fetch next();

  // The fields of the row that next() just fetched; valid until next() or close().
  std::span<const Field> fields() const;

  // Reads and discards what the server still has for the statement, returns the connection.
  Status close();

  struct State;
  explicit Rows(std::unique_ptr<State> state);

 private:
  std::unique_ptr<State> state_;
};

class Db {
 public:
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  // Only the driver name "mysql" is served. Reads the data source name; connects to nothing.
  static Result<std::unique_ptr<Db>> open(std::string_view driverName, std::string_view dsn,
                                          ClientSetup setup = {});

  // Runs a statement, reads its whole answer, puts the connection back in the pool.
  Status execute(std::string_view statement);

  // Sends a query and returns once its column definitions are read. The cursor holds its
  // connection until it is closed or ends.
  Result<std::unique_ptr<Rows>> query(std::string_view text);

  // A statement sent on every connection this handle opens from now on, right after
  // authentication and before the caller's command (keeps a session setting across retries).
  void setSessionInit(std::string statement);

  // Sends the quit command on every idle connection and closes it.
  Status close();

  struct State;
  explicit Db(std::unique_ptr<State> state);

 private:
  std::unique_ptr<State> state_;
};

}  // namespace mysql
