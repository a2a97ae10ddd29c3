// The session: login, commands and the reading of result sets.
#include "mysql/session/connection.h"

#include "mysql/auth/exchange.h"
#include "mysql/net/tcp_transport.h"
#include "mysql/protocol/column_definition.h"
#include "mysql/protocol/constants.h"
#include "mysql/protocol/greeting.h"
#include "mysql/protocol/handshake_response.h"
#include "mysql/protocol/local_file.h"
#include "mysql/protocol/result_packets.h"
#include "mysql/protocol/text_row.h"
#include "mysql/protocol/wire.h"
#include "mysql/text/errors.h"

namespace mysql::detail {

// Drives one session's packet exchange as a small state machine, over a stream that the default
// dialer opens only for "tcp". login() goes through greeting, optional TLS and authentication;
// query() then sends a command, and readResultHead() leaves state_ at InRows once a result has
// columns. readRow() or discardRest() consumes packets until an EOF or ERR moves state_ on, and a
// new query is refused until it is Idle again. Failures that leave the position in the stream
// unknown go through broken(), which marks the channel, while a well-formed ERR in place of a
// result or row keeps the session usable.
Result<std::unique_ptr<Transport>> dialDefault(const DsnConfig& config) {
  if (config.net != "tcp") {
    return Status::failure(
        Kind::UnknownNetwork,
        formatText(errors::kUnknownNetwork, config.net.c_str(), config.net.c_str()));
  }
  return dialTcp(config.address, loginTimeouts(config.options));
}

Connection::Connection(std::unique_ptr<Transport> transport, const ConnectionSetup& setup)
    : setup_(setup), channel_(std::move(transport), setup.diagnostics) {}

// Hands the status back so that callers can mark the channel and return in one expression; an ok
// status leaves the channel alone.
Status Connection::broken(Status s) {
  if (!s.ok()) channel_.markBroken();
  return s;
}

// A garbled ERR packet says nothing reliable about where the server stands, so only that case
// marks the channel broken.
Status Connection::serverError(std::string_view payload) {
  Status s = errorPacketStatus(payload);
  if (s.kind() == Kind::Malformed) channel_.markBroken();
  return s;
}

// Does not close the stream on failure; the caller has to drop the connection, as Pool::openNew()
// does.
Status Connection::login(const DsnConfig& config) {
  Result<std::string_view> first = channel_.read();
  if (!first.ok()) {
    // Nothing from the server yet: the pool may try another connection.
    if (first.status().kind() == Kind::InvalidConnection) return badConnection();
    return std::move(first).status();
  }
  Result<Greeting> greeting = parseGreeting(*first);
  if (!greeting.ok()) return broken(std::move(greeting).status());
  Result<bool> tls = choosesTls(config.options, greeting->capabilities);
  if (!tls.ok()) return broken(std::move(tls).status());

  AuthExchange auth(config.password, greeting->scramble, setup_.diagnostics);
  // Set before TLS is running, because start() already computes the opening response. That
  // response is sent only after startTls() has succeeded.
  if (*tls) auth.useSecureChannel();
  const AuthExchange::Opening opening = auth.start(greeting->pluginName);
  std::optional<HostPort> server = splitHostPort(config.address);
  HandshakeInput in;
  in.serverCapabilities = greeting->capabilities;
  in.user = config.user;
  in.authResponse = opening.response;
  in.database = config.database;
  in.pluginName = opening.method;
  in.attributes =
      connectionAttributes(setup_.clientName, setup_.host, server ? server->host : std::string());
  in.ssl = *tls;
  // The SSL request is built from the same input as the full response, so the fields above, in.ssl
  // included, have to be filled in first.
  if (*tls) {
    if (Status s = startTls(config, in, server ? server->host : std::string()); !s.ok()) {
      return broken(std::move(s));
    }
  }
  if (Status s = channel_.write(buildHandshakeResponse(in)); !s.ok()) return broken(std::move(s));

  // The number of rounds depends on the authentication method: each packet from the server ends
  // the login, asks for an answer, or just leads to the next read.
  for (;;) {
    Result<std::string_view> payload = channel_.read();
    if (!payload.ok()) return broken(std::move(payload).status());
    Result<AuthExchange::Step> step = auth.onPacket(*payload);
    if (!step.ok()) return broken(std::move(step).status());
    if (step->next == AuthExchange::Next::Done) {
      // The login limits apply up to this point; from here on each wait follows the session's own
      // timeouts.
      channel_.transport().setTimeouts(sessionTimeouts(config.options));
      return okStatus();
    }
    if (step->next == AuthExchange::Next::Write) {
      if (Status s = channel_.write(step->packet); !s.ok()) return broken(std::move(s));
    }
  }
}

Result<bool> Connection::choosesTls(const ClientOptions& options, uint32_t serverCapabilities) {
  if (!options.usesTls()) return false;
  if (serverCapabilities & cap::kSsl) return true;
  // PREFERRED falls back to exactly the plain login; every other mode insists.
  if (options.sslMode == SslMode::Preferred) return false;
  // Reached only when the options ask for TLS, the server does not offer it and the mode is not
  // PREFERRED, so the login fails instead of going on in plain text.
  return Status::failure(Kind::TlsFailed,
                         formatText(errors::kTlsNotOffered, sslModeName(options.sslMode)));
}

Status Connection::startTls(const DsnConfig& config, const HandshakeInput& in,
                            const std::string& host) {
  // The session is set up (its files read) before anything is sent.
  Result<std::unique_ptr<TlsSession>> session = TlsSession::create(config.options.tls, host);
  if (!session.ok()) return std::move(session).status();
  if (Status s = channel_.write(buildSslRequest(in)); !s.ok()) return s;
  return channel_.startTls(std::move(session).value());
}

// Any finding becomes a bad connection, the one kind Pool::run() repeats; the actual reason goes
// only to the diagnostics.
Status Connection::checkIdle() {
  Status idle = channel_.transport().checkIdle();
  if (idle.ok()) return idle;
  channel_.markBroken();
  diagnose(setup_.diagnostics, withText(errors::kDiagBadIdle, idle.text()));
  return badConnection();
}

Status Connection::query(std::string_view text, std::vector<ColumnInfo>* columns) {
  columns->clear();
  // Unread rows or a pending result would be taken for the answer to the new command, so the
  // previous answer has to be consumed first.
  if (state_ != State::Idle || channel_.broken()) return invalidConnection();
  channel_.resetSequence();
  const char command = static_cast<char>(kComQuery);
  if (Status s = channel_.write(std::string_view(&command, 1), text); !s.ok()) return s;
  return readResultHead(columns);
}

// A result with columns is read and dropped too; scratch_ only gives the column definitions
// somewhere to go.
Status Connection::execute(std::string_view text) {
  if (Status s = query(text, &scratch_); !s.ok()) return s;
  return discardRest();
}

// Returns ok in two cases: state_ Idle with no columns, or InRows with *columns filled. After a
// failure *columns may hold only some of the definitions.
Status Connection::readResultHead(std::vector<ColumnInfo>* columns) {
  columns->clear();
  for (;;) {
    Result<std::string_view> read = channel_.read();
    if (!read.ok()) return broken(std::move(read).status());
    std::string_view p = *read;
    if (p.empty()) return broken(malformed());
    auto marker = static_cast<uint8_t>(p[0]);
    if (marker == kErrMarker) {
      state_ = State::Idle;
      return serverError(p);
    }
    if (marker == kOkMarker) {
      Result<OkPacket> ok = parseOk(p);
      if (!ok.ok()) return broken(std::move(ok).status());
      state_ = State::Idle;
      // This result has no columns but another follows: an OK with the flag set, then a count of
      // 2, ends with two columns and state_ InRows.
      if (ok->status & kStatusMoreResults) continue;
      return okStatus();
    }
    if (marker == kLocalInfileMarker) return refuseLocalFile(p.substr(1));

    ByteReader r(p);
    uint64_t count = 0;
    // The count must be at least 1 and fill the packet exactly: a single byte 03 announces three
    // definitions, followed by an EOF.
    if (!r.lenenc(&count) || !r.atEnd() || count == 0) return broken(malformed());
    // The count is the server's word; grow only as definitions actually arrive.
    columns->reserve(static_cast<size_t>(std::min<uint64_t>(count, 64)));
    for (uint64_t i = 0; i < count; ++i) {
      Result<std::string_view> def = channel_.read();
      if (!def.ok()) return broken(std::move(def).status());
      // Unlike an ERR in place of the result head, one amid the definitions gives up the
      // connection.
      if (isErr(*def)) return broken(errorPacketStatus(*def));
      Result<ColumnInfo> column = parseColumnDefinition(*def);
      if (!column.ok()) return broken(std::move(column).status());
      columns->push_back(std::move(column).value());
    }
    Result<std::string_view> end = channel_.read();
    if (!end.ok()) return broken(std::move(end).status());
    uint16_t status = 0;
    if (!parseEof(*end, &status)) return broken(malformed());
    state_ = State::InRows;
    return okStatus();
  }
}

// Ends in a failure even when the server accepts the empty transfer, so the caller learns that no
// data was loaded. The answer is still read, which lets the session be used again.
Status Connection::refuseLocalFile(std::string_view fileName) {
  // Never read a file: an empty packet ends the transfer at once.
  std::string refusal = localFileRefusal(fileName);
  // The query already went out, so even an unsent answer is no reason to repeat it.
  if (Status s = channel_.write(std::string_view()); !s.ok()) {
    return broken(Status::failure(Kind::InvalidConnection, s.text()));
  }
  Result<std::string_view> read = channel_.read();
  if (!read.ok()) return broken(std::move(read).status());
  std::string_view p = *read;
  // The server's own error text is dropped here; the caller gets the refusal instead.
  if (isErr(p)) {
    state_ = State::Idle;
  } else if (isOk(p)) {
    Result<OkPacket> ok = parseOk(p);
    if (!ok.ok()) return broken(std::move(ok).status());
    state_ = (ok->status & kStatusMoreResults) ? State::BetweenResults : State::Idle;
    // Results of later statements are drained before the refusal is reported; a failure among them
    // is returned in its place.
    if (Status s = discardRest(); !s.ok()) return s;
  } else {
    return broken(malformed());
  }
  return Status::failure(Kind::LocalFileRefused, std::move(refusal));
}

// Outside a result it returns the end without reading, so calls after the last row do not block.
// fields needs one entry per column, as a different count makes the row malformed.
Fetch Connection::readRow(std::span<Field> fields) {
  if (state_ != State::InRows) return Fetch::end();
  Result<std::string_view> read = channel_.read();
  if (!read.ok()) return broken(std::move(read).status());
  std::string_view p = *read;
  if (p.empty()) return broken(malformed());
  auto marker = static_cast<uint8_t>(p[0]);
  // 0xFE can also begin a row whose first value has an 8-byte length. Such a row takes at least 9
  // bytes, so the size tells the two apart.
  if (marker == kEofMarker && p.size() < kEofMaxSize) {
    uint16_t status = 0;
    parseEof(p, &status);
    state_ = (status & kStatusMoreResults) ? State::BetweenResults : State::Idle;
    return Fetch::end();
  }
  if (marker == kErrMarker) {
    state_ = State::Idle;  // the statement ended; the session is still good
    return serverError(p);
  }
  if (Status s = parseTextRow(p, fields); !s.ok()) return broken(std::move(s));
  return Fetch::gotRow();
}

// Keeps the first error the server reports and goes on reading, so that the session ends up Idle.
// A read failure or empty packet stops at once and is returned even if an earlier error was kept.
Status Connection::discardRest() {
  Status first;
  while (state_ != State::Idle && !channel_.broken()) {
    if (state_ == State::BetweenResults) {
      // A failed head leaves state_ Idle or the channel broken, and either one ends the loop.
      if (Status s = readResultHead(&scratch_); !s.ok() && first.ok()) first = std::move(s);
      continue;
    }
    Result<std::string_view> read = channel_.read();
    if (!read.ok()) return broken(std::move(read).status());
    std::string_view p = *read;
    if (p.empty()) return broken(malformed());
    uint16_t status = 0;
    // A packet that is neither EOF nor ERR is a row and is dropped undecoded.
    if (parseEof(p, &status)) {
      state_ = (status & kStatusMoreResults) ? State::BetweenResults : State::Idle;
    } else if (isErr(p)) {
      state_ = State::Idle;
      Status s = serverError(p);
      if (first.ok()) first = std::move(s);
    }
  }
  return first;
}

// The write's result is ignored because the stream is closed either way; a broken channel skips
// the command.
void Connection::quit() {
  if (!channel_.broken()) {
    channel_.resetSequence();
    const char command = static_cast<char>(kComQuit);
    (void)channel_.write(std::string_view(&command, 1));
  }
  channel_.transport().close();
}

}  // namespace mysql::detail
