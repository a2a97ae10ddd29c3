// One server session: connect and log in, then plain text commands and the reading of
// their answers (result heads, rows, further results). Not shared between threads.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mysql/client.h"
#include "mysql/dsn/dsn.h"
#include "mysql/protocol/handshake_response.h"
#include "mysql/protocol/packet_channel.h"
#include "mysql/system/host_facts.h"
#include "mysql/text/errors.h"

namespace mysql::detail {

// What every connection of a handle shares: the caller's sink and the facts the handshake
// announces about this machine.
struct ConnectionSetup {
  DiagnosticSink diagnostics;
  HostFacts host;
  std::string clientName;  // _client_name; empty: not sent
};

// Opens the byte stream for a data source; the TCP dialer by default, a script in tests.
using Dialer = std::function<Result<std::unique_ptr<Transport>>(const DsnConfig&)>;
Result<std::unique_ptr<Transport>> dialDefault(const DsnConfig& config);

class Connection {
 public:
  // The setup must outlive the connection.
  Connection(std::unique_ptr<Transport> transport, const ConnectionSetup& setup);
  Connection(std::unique_ptr<Transport>, const ConnectionSetup&&) = delete;

  // Greeting, handshake response and authentication. A greeting that never arrives is a
  // bad connection.
  Status login(const DsnConfig& config);

  // Looks at a pooled connection without sending anything; a closed or chattering peer is a
  // bad connection.
  Status checkIdle();

  // Sends COM_QUERY and reads up to the first result that has columns (skipping results
  // without columns while more are announced). *columns is empty when there is none.
  Status query(std::string_view text, std::vector<ColumnInfo>* columns);
  // Sends a statement and reads its whole answer.
  Status execute(std::string_view text);

  // The next row of the current result into fields, or the end of the result.
  Fetch readRow(std::span<Field> fields);
  // Whether a further result follows the one just ended.
  bool moreResults() const { return state_ == State::BetweenResults; }
  // Reads and drops everything the server still has for the statement.
  Status discardRest();

  // Sends the quit command and closes the stream.
  void quit();
  // Closes the stream without a word to the server.
  void drop() { channel_.transport().close(); }
  bool usable() const { return !channel_.broken() && state_ == State::Idle; }

 private:
  enum class State { Idle, InRows, BetweenResults };
  Status readResultHead(std::vector<ColumnInfo>* columns);
  Status refuseLocalFile(std::string_view payload);
  // Whether this login goes inside TLS, by the options and the server's offer.
  static Result<bool> choosesTls(const ClientOptions& options, uint32_t serverCapabilities);
  // Sends the SSL request and runs the TLS handshake.
  Status startTls(const DsnConfig& config, const HandshakeInput& in, const std::string& host);
  // Failures other than the server's own error packets leave the stream unusable.
  Status broken(Status s);
  // The failure of an error packet; the session stays usable unless the packet is garbled.
  Status serverError(std::string_view payload);

  const ConnectionSetup& setup_;
  PacketChannel channel_;
  State state_ = State::Idle;
  std::vector<ColumnInfo> scratch_;
};

}  // namespace mysql::detail
