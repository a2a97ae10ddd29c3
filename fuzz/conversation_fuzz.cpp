// A whole session against a hostile server: the fuzz input is everything the server sends on
// the first connection (greeting, authentication, answers, rows); later dials of a retry get
// a connection that closes at once. The first byte picks the read size, the second whether
// the isolation statement goes first. Every path must end, without a crash or a leak, and
// the password must never leave the client in the clear, whatever methods the server asks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "measure/column_value.h"
#include "measure/fingerprint.h"
#include "measure/render.h"
#include "measure/result_checksum.h"
#include "measure/scan.h"
#include "mysql/session/client_state.h"
#include "support/memory_transport.h"

namespace {

const std::string kPassword = "rp-secret";
// A server that itself sends the password's text may see it echoed (a method name in a
// diagnostic line); only a password the server never sent counts as a leak.
bool serverSentPassword = false;

void fetchAll(mysql::Rows& rows) {
  const std::vector<mysql::ColumnInfo>& columns = rows.columns();
  std::vector<rowprobe::ColumnValue> values(columns.size());
  rowprobe::ResultChecksum out;
  for (;;) {
    mysql::Fetch fetch = rows.next();
    if (!fetch.row()) {
      if (!fetch.ok() && fetch.status().text().empty()) std::abort();
      break;
    }
    if (rows.fields().size() != columns.size()) std::abort();
    if (!rowprobe::scanRow(columns, rows.fields(), values.data()).ok()) break;
    for (const rowprobe::ColumnValue& v : values) rowprobe::renderValue(v, out);
  }
  if (rowprobe::fingerprint(out).size() != 11) std::abort();
  (void)rows.close();
}

void checkDiagnostic(std::string_view text) {
  if (!serverSentPassword && text.find(kPassword) != std::string_view::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t chunk = data[0] == 0 ? SIZE_MAX : data[0];
  const bool isolation = data[1] & 1;
  std::string server(reinterpret_cast<const char*>(data) + 2, size - 2);
  serverSentPassword = server.find(kPassword) != std::string::npos;

  mysql::detail::DsnConfig config;
  config.user = "rp";
  config.password = kPassword;
  config.net = "tcp";
  config.address = "127.0.0.1:3306";
  config.database = "rowprobe_test";
  std::vector<std::shared_ptr<mysql_test::MemoryTransport>> dialled;
  mysql::detail::ConnectionSetup setup;
  setup.diagnostics = checkDiagnostic;
  setup.host = {"Linux", "x86_64", "4242"};
  auto db = mysql::detail::openWithDialer(
      config,
      [&](const mysql::detail::DsnConfig&)
          -> mysql::Result<std::unique_ptr<mysql::detail::Transport>> {
        // Two operations, each dialling at most three times.
        if (dialled.size() == 6) std::abort();
        auto t =
            std::make_shared<mysql_test::MemoryTransport>(dialled.empty() ? server : std::string());
        t->readChunk = chunk;
        dialled.push_back(t);
        return std::unique_ptr<mysql::detail::Transport>(
            std::make_unique<mysql_test::SharedTransport>(t));
      },
      std::move(setup));

  if (isolation) {
    const char* statement = "SET SESSION TRANSACTION ISOLATION LEVEL READ UNCOMMITTED";
    if (db->execute(statement).ok()) db->setSessionInit(statement);
  }
  mysql::Result<std::unique_ptr<mysql::Rows>> rows = db->query("SELECT 1");
  if (rows.ok()) fetchAll(**rows);
  if (!rows.ok() && rows.status().text().empty()) std::abort();
  if (rows.ok()) rows->reset();
  (void)db->close();
  for (const auto& t : dialled) {
    if (!serverSentPassword && t->written.find(kPassword) != std::string::npos) std::abort();
  }
  return 0;
}
