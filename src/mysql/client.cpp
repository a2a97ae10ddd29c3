// The public handle and cursor over the pool and its connections.
#include "mysql/client.h"

#include "mysql/protocol/constants.h"
#include "mysql/session/client_state.h"
#include "mysql/text/quote.h"

namespace mysql {
// The handle is the face of the details below it.
using namespace detail;

namespace {

// Refused before any connection is taken, so nothing at all is sent.
Status checkSendable(bool closed, std::string_view text) {
  if (closed) return Status::failure(Kind::HandleClosed, errors::kHandleClosed);
  if (text.size() >= kMaxPacketSize) {
    return Status::failure(Kind::QueryTooLarge, formatText(errors::kQueryTooLarge, text.size(),
                                                           size_t{kMaxPacketSize - 1}));
  }
  return okStatus();
}

}  // namespace

std::unique_ptr<Db> detail::openWithDialer(const DsnConfig& config, Dialer dialer,
                                           ConnectionSetup setup) {
  auto state = std::make_unique<Db::State>();
  state->pool = std::make_shared<Pool>(config, std::move(dialer), std::move(setup));
  return std::make_unique<Db>(std::move(state));
}

Db::Db(std::unique_ptr<State> state) : state_(std::move(state)) {}
Db::~Db() {
  (void)close();
}

Result<std::unique_ptr<Db>> Db::open(std::string_view driverName, std::string_view dsn,
                                     ClientSetup setup) {
  if (driverName != "mysql") {
    return Status::failure(Kind::UnknownDriver,
                           withText(errors::kUnknownDriver, quoted(driverName)));
  }
  Result<DsnConfig> config = parseDsn(dsn);
  if (!config.ok()) return std::move(config).status();
  ConnectionSetup connections{std::move(setup.diagnostics), localHostFacts(),
                              std::move(setup.clientName)};
  return openWithDialer(*config, dialDefault, std::move(connections));
}

Status Db::execute(std::string_view statement) {
  if (Status s = checkSendable(state_->closed, statement); !s.ok()) return s;
  return state_->pool->run(
      [&](std::unique_ptr<Connection>& conn) { return conn->execute(statement); });
}

Result<std::unique_ptr<Rows>> Db::query(std::string_view text) {
  if (Status s = checkSendable(state_->closed, text); !s.ok()) return s;
  auto rows = std::make_unique<Rows::State>();
  rows->pool = state_->pool;
  Status s = state_->pool->run([&](std::unique_ptr<Connection>& conn) {
    Status q = conn->query(text, &rows->columns);
    // A result with columns keeps the connection; otherwise it goes straight back.
    if (q.ok() && !rows->columns.empty()) rows->conn = std::move(conn);
    return q;
  });
  if (!s.ok()) return s;
  rows->fields.resize(rows->columns.size());
  return std::make_unique<Rows>(std::move(rows));
}

void Db::setSessionInit(std::string statement) {
  state_->pool->setSessionInit(std::move(statement));
}

Status Db::close() {
  if (state_->closed) return okStatus();
  state_->closed = true;
  state_->pool->closeAll();
  return okStatus();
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

Fetch Rows::next() {
  State& st = *state_;
  if (!st.conn) return Fetch::end();
  Fetch fetch = st.conn->readRow(st.fields);
  if (fetch.row()) return fetch;
  // The end of the last result, or a failure: the connection goes back (or is dropped).
  if (!fetch.ok() || !st.conn->moreResults()) st.pool->put(std::move(st.conn));
  return fetch;
}

Status Rows::close() {
  State& st = *state_;
  if (!st.conn) return okStatus();
  Status s = st.conn->discardRest();
  st.pool->put(std::move(st.conn));
  return s;
}

}  // namespace mysql
