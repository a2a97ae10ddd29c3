// The private state behind Db and Rows; tests build a Db over a scripted dialer with it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "mysql/client.h"
#include "mysql/session/pool.h"

namespace mysql {

struct Db::State {
  std::shared_ptr<detail::Pool> pool;
  bool closed = false;
};

struct Rows::State {
  std::shared_ptr<detail::Pool> pool;  // outlives the handle if the cursor is closed last
  std::unique_ptr<detail::Connection> conn;
  std::vector<ColumnInfo> columns;
  std::vector<Field> fields;
};

}  // namespace mysql

namespace mysql::detail {

// A handle over any dialer and setup, for tests.
std::unique_ptr<Db> openWithDialer(const DsnConfig& config, Dialer dialer,
                                   ConnectionSetup setup = {});

}  // namespace mysql::detail
