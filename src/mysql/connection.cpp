// The session: login, commands and the reading of result sets.
#include "mysql/connection.h"

#include "mysql/auth_exchange.h"
#include "mysql/column_definition.h"
#include "mysql/diagnostics.h"
#include "mysql/greeting.h"
#include "mysql/handshake_response.h"
#include "mysql/local_file.h"
#include "mysql/protocol.h"
#include "mysql/result_packets.h"
#include "mysql/tcp_transport.h"
#include "mysql/text_row.h"
#include "mysql/wire.h"

namespace mysql {

// Opens the transport and runs one server session over it: login first, then one command at a
// time. query sends the text and readResultHead reads up to the first row; the rows are then taken
// by readRow or thrown away by discardRest, which also walks through any further results. state_
// records where in the answer the stream stands, and a new query is accepted only when it is Idle.
// Failures that leave the position in the stream unknown mark the channel broken, while a
// well-formed server error only ends the statement.
std::unique_ptr<Transport> dialDefault(const DsnConfig& config, std::string* error) {
  if (config.net != "tcp") {
    *error = formatText(errors::kUnknownNetwork, config.net.c_str(), config.net.c_str());
    return nullptr;
  }
  return dialTcp(config.address, error);
}

Connection::Connection(std::unique_ptr<Transport> transport) : channel_(std::move(transport)) {}

// Lets a caller mark the channel and return the failure in one expression; a success passes
// through without touching the channel.
Status Connection::broken(Status s) {
  if (s) channel_.markBroken();
  return s;
}

Status Connection::serverError(std::string_view payload) {
  Status s = errorPacketStatus(payload);
  // An error packet that cannot be parsed gives no sure footing for the next read, so it costs the
  // connection; a readable one does not.
  if (s->text == errors::kMalformed) channel_.markBroken();
  return s;
}

Status Connection::login(const DsnConfig& config) {
  std::string_view payload;
  if (Status s = channel_.read(&payload)) {
    // Nothing from the server yet: the pool may try another connection.
    if (s->text == errors::kInvalidConnection) return badConnection(errors::kBadConnection);
    return s;
  }
  Greeting greeting;
  if (Status s = parseGreeting(payload, &greeting)) return broken(s);

  // The exchange keeps only a view of the password, so config has to outlive it.
  AuthExchange auth(config.password, greeting.scramble);
  std::string method, response;
  auth.start(greeting.pluginName, &method, &response);
  std::string host, port;
  // The host is used just for the connection attributes, so an address that cannot be split does
  // not fail the login.
  if (!splitHostPort(config.address, &host, &port)) host.clear();
  HandshakeInput in;
  in.serverCapabilities = greeting.capabilities;
  in.user = config.user;
  in.authResponse = response;
  in.database = config.database;
  in.pluginName = method;
  in.attributes = connectionAttributes(host);
  if (Status s = channel_.write(buildHandshakeResponse(in))) return broken(s);

  for (;;) {
    if (Status s = channel_.read(&payload)) return broken(s);
    AuthExchange::Next next;
    std::string out;
    if (Status s = auth.onPacket(payload, &next, &out)) return broken(s);
    if (next == AuthExchange::Next::Done) return std::nullopt;
    // On Next::Read nothing is sent and the loop reads the following packet.
    if (next == AuthExchange::Next::Write) {
      if (Status s = channel_.write(out)) return broken(s);
    }
  }
}

Status Connection::checkIdle() {
  std::string reason;
  if (channel_.transport().checkIdle(&reason) == IdleState::Alive) return std::nullopt;
  channel_.markBroken();
  diagnostic(withText(errors::kDiagBadIdle, reason));
  return badConnection(errors::kBadConnection);
}

Status Connection::query(std::string_view text, std::vector<ColumnInfo>* columns) {
  columns->clear();
  // With a result still unread, its remaining packets would be taken for the answer to the new
  // command.
  if (state_ != State::Idle || channel_.broken()) return fail(errors::kInvalidConnection);
  channel_.resetSequence();
  const char command = static_cast<char>(kComQuery);
  if (Status s = channel_.write(std::string_view(&command, 1), text)) return s;
  return readResultHead(columns);
}

Status Connection::execute(std::string_view text) {
  if (Status s = query(text, &scratch_)) return s;
  return discardRest();
}

Status Connection::readResultHead(std::vector<ColumnInfo>* columns) {
  columns->clear();
  for (;;) {
    std::string_view p;
    if (Status s = channel_.read(&p)) return broken(s);
    if (p.empty()) return broken(fail(errors::kMalformed));
    auto marker = static_cast<uint8_t>(p[0]);
    if (marker == kErrMarker) {
      state_ = State::Idle;
      return serverError(p);
    }
    if (marker == kOkMarker) {
      OkPacket ok;
      if (Status s = parseOk(p, &ok)) return broken(s);
      state_ = State::Idle;
      // This statement had no rows, so the loop moves on to the next head: for an UPDATE followed
      // by a SELECT, the caller gets the SELECT's columns.
      if (ok.status & kStatusMoreResults) continue;
      return std::nullopt;
    }
    if (marker == kLocalInfileMarker) return refuseLocalFile(p.substr(1));

    ByteReader r(p);
    uint64_t count = 0;
    // The packet must hold the column count and nothing after it.
    if (!r.lenenc(&count) || !r.atEnd() || count == 0) return broken(fail(errors::kMalformed));
    // The count is the server's word; grow only as definitions actually arrive.
    columns->reserve(static_cast<size_t>(std::min<uint64_t>(count, 64)));
    for (uint64_t i = 0; i < count; ++i) {
      if (Status s = channel_.read(&p)) return broken(s);
      // Unlike an error in place of the head, one among the definitions gives up the connection.
      if (isErr(p)) return broken(errorPacketStatus(p));
      ColumnInfo column;
      if (Status s = parseColumnDefinition(p, &column)) return broken(s);
      columns->push_back(std::move(column));
    }
    if (Status s = channel_.read(&p)) return broken(s);
    uint16_t status = 0;
    if (!parseEof(p, &status)) return broken(fail(errors::kMalformed));
    state_ = State::InRows;
    return std::nullopt;
  }
}

Status Connection::refuseLocalFile(std::string_view fileName) {
  // Never read a file: an empty packet ends the transfer at once.
  std::string refusal = localFileRefusal(fileName);
  if (Status s = channel_.write(std::string_view())) return broken(fail(s->text));
  std::string_view p;
  if (Status s = channel_.read(&p)) return broken(s);
  if (isErr(p)) {
    state_ = State::Idle;
  } else if (isOk(p)) {
    OkPacket ok;
    if (Status s = parseOk(p, &ok)) return broken(s);
    state_ = (ok.status & kStatusMoreResults) ? State::BetweenResults : State::Idle;
    if (Status s = discardRest()) return s;
  } else {
    return broken(fail(errors::kMalformed));
  }
  // The caller gets the refusal even if the server answered with an error of its own, which is
  // dropped.
  return fail(refusal);
}

Status Connection::readRow(std::span<Field> fields, bool* gotRow) {
  *gotRow = false;
  // Outside a result's rows this reports no row and reads nothing, so calling again after the end
  // cannot block on the server.
  if (state_ != State::InRows) return std::nullopt;
  std::string_view p;
  if (Status s = channel_.read(&p)) return broken(s);
  if (p.empty()) return broken(fail(errors::kMalformed));
  auto marker = static_cast<uint8_t>(p[0]);
  // The same first byte also introduces an 8-byte length in a row's first value, so the packet's
  // size decides: only a short one is the end marker.
  if (marker == kEofMarker && p.size() < kEofMaxSize) {
    uint16_t status = 0;
    parseEof(p, &status);
    state_ = (status & kStatusMoreResults) ? State::BetweenResults : State::Idle;
    return std::nullopt;
  }
  if (marker == kErrMarker) {
    state_ = State::Idle;  // the statement ended; the session is still good
    return serverError(p);
  }
  if (Status s = parseTextRow(p, fields)) return broken(s);
  *gotRow = true;
  return std::nullopt;
}

Status Connection::discardRest() {
  Status first;
  // For example, an EOF with the more-results flag turns InRows into BetweenResults,
  // readResultHead then meets a final OK and sets Idle, and the loop stops.
  while (state_ != State::Idle && !channel_.broken()) {
    if (state_ == State::BetweenResults) {
      // A failure here leaves the state Idle or the channel broken, so the loop ends after it.
      if (Status s = readResultHead(&scratch_)) {
        if (!first) first = s;
      }
      continue;
    }
    std::string_view p;
    if (Status s = channel_.read(&p)) return broken(s);
    if (p.empty()) return broken(fail(errors::kMalformed));
    uint16_t status = 0;
    if (parseEof(p, &status)) {
      state_ = (status & kStatusMoreResults) ? State::BetweenResults : State::Idle;
    } else if (isErr(p)) {
      state_ = State::Idle;
      Status s = serverError(p);
      if (!first) first = s;
    }
  }
  return first;
}

void Connection::quit() {
  // A broken channel gets no quit command, but its transport is closed all the same.
  if (!channel_.broken()) {
    channel_.resetSequence();
    const char command = static_cast<char>(kComQuit);
    channel_.write(std::string_view(&command, 1));
  }
  channel_.transport().close();
}

}  // namespace mysql
