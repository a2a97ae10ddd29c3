// Public face of the MySQL client: a handle with a small connection pool, plain text
// statements and a forward-only cursor. Knows nothing of the program that uses it.
// One thread at a time may use a handle and its cursors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mysql {

// A failure is its text; an empty optional means success.
using Error = std::optional<std::string>;

struct ColumnInfo {
  std::string name;
  uint8_t type = 0;    // protocol type code (MYSQL_TYPE_*)
  uint16_t flags = 0;  // column flags; 0x20 is UNSIGNED
};

// One value of the current row, viewing the cursor's receive buffer.
struct Field {
  const char* data = nullptr;
  size_t size = 0;
  bool isNull = true;
  std::string_view view() const { return {data, size}; }
};

class Connection;
class Pool;

class Rows {
 public:
  ~Rows();
  Rows(const Rows&) = delete;
  Rows& operator=(const Rows&) = delete;

  const std::vector<ColumnInfo>& columns() const;
  size_t columnCount() const { return columns().size(); }

  // Fetches the next row of the current result. False at its end and on any failure; after
  // a failure, or at the end of the last result, the cursor closes itself.
  bool next();

  // The fields of the row that next() just fetched; valid until next() or close().
  std::span<const Field> fields() const;

  // The failure that ended next(), empty after a clean end.
  const std::string& error() const;

  // Reads and discards what the server still has for the statement, returns the connection.
  Error close();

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
  // On failure returns nullptr and sets *error.
  static std::unique_ptr<Db> open(std::string_view driverName, std::string_view dsn,
                                  std::string* error);

  // Runs a statement, reads its whole answer, puts the connection back in the pool.
  Error execute(std::string_view statement);

  // Sends a query and returns once its column definitions are read. nullptr and *error on
  // failure. The cursor holds its connection until it is closed or ends.
  std::unique_ptr<Rows> query(std::string_view text, std::string* error);

  // A statement sent on every connection this handle opens from now on, right after
  // authentication and before the caller's command (keeps a session setting across retries).
  void setSessionInit(std::string statement);

  // Sends the quit command on every idle connection and closes it.
  Error close();

  struct State;
  explicit Db(std::unique_ptr<State> state);

 private:
  std::unique_ptr<State> state_;
};

}  // namespace mysql
