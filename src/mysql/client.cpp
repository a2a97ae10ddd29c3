// The public handle and cursor over the pool and its connections.
#include "mysql/client.h"

#include "mysql/client_state.h"
#include "mysql/protocol.h"
#include "mysql/quote.h"

namespace mysql {

std::unique_ptr<Db> openWithDialer(const DsnConfig& config, Dialer dialer) {
  auto state = std::make_unique<Db::State>();
  state->pool = std::make_shared<Pool>(config, std::move(dialer));
  return std::make_unique<Db>(std::move(state));
}

Db::Db(std::unique_ptr<State> state) : state_(std::move(state)) {}
Db::~Db() {
  close();
}

std::unique_ptr<Db> Db::open(std::string_view driverName, std::string_view dsn,
                             std::string* error) {
  if (driverName != "mysql") {
    *error = withText(errors::kUnknownDriver, quoted(driverName));
    return nullptr;
  }
  DsnConfig config;
  if (Status s = parseDsn(dsn, &config)) {
    *error = s->text;
    return nullptr;
  }
  return openWithDialer(config, dialDefault);
}

Error Db::execute(std::string_view statement) {
  if (state_->closed) return errors::kHandleClosed;
  if (statement.size() >= kMaxPacketSize) {
    return formatText(errors::kQueryTooLarge, statement.size(), size_t{kMaxPacketSize - 1});
  }
  Status s = state_->pool->run(
      [&](std::unique_ptr<Connection>& conn) { return conn->execute(statement); });
  if (s) return s->text;
  return std::nullopt;
}

std::unique_ptr<Rows> Db::query(std::string_view text, std::string* error) {
  if (state_->closed) {
    *error = errors::kHandleClosed;
    return nullptr;
  }
  // Refused before any connection is taken, so nothing at all is sent.
  if (text.size() >= kMaxPacketSize) {
    *error = formatText(errors::kQueryTooLarge, text.size(), size_t{kMaxPacketSize - 1});
    return nullptr;
  }
  auto rows = std::make_unique<Rows::State>();
  rows->pool = state_->pool;
  Status s = state_->pool->run([&](std::unique_ptr<Connection>& conn) {
    Status q = conn->query(text, &rows->columns);
    // A result with columns keeps the connection; otherwise it goes straight back.
    if (!q && !rows->columns.empty()) rows->conn = std::move(conn);
    return q;
  });
  if (s) {
    *error = s->text;
    return nullptr;
  }
  rows->fields.resize(rows->columns.size());
  return std::make_unique<Rows>(std::move(rows));
}

void Db::setSessionInit(std::string statement) {
  state_->pool->setSessionInit(std::move(statement));
}

Error Db::close() {
  if (state_->closed) return std::nullopt;
  state_->closed = true;
  state_->pool->closeAll();
  return std::nullopt;
}

Rows::Rows(std::unique_ptr<State> state) : state_(std::move(state)) {}

// A cursor dropped without close() lets its connection go without reading the rest.
Rows::~Rows() {
  if (state_->conn) state_->conn->drop();
}

const std::vector<ColumnInfo>& Rows::columns() const {
  return state_->columns;
}
std::span<const Field> Rows::fields() const {
  return state_->fields;
}
const std::string& Rows::error() const {
  return state_->error;
}

bool Rows::next() {
  State& st = *state_;
  if (!st.conn) return false;
  bool gotRow = false;
  if (Status s = st.conn->readRow(st.fields, &gotRow)) {
    st.error = s->text;
    st.pool->put(std::move(st.conn));
    return false;
  }
  if (gotRow) return true;
  if (!st.conn->moreResults()) st.pool->put(std::move(st.conn));
  return false;
}

Error Rows::close() {
  State& st = *state_;
  if (!st.conn) return std::nullopt;
  Status s = st.conn->discardRest();
  st.pool->put(std::move(st.conn));
  if (s) return s->text;
  return std::nullopt;
}

}  // namespace mysql
