// The client's failures as values. A Status is ok or carries a Kind and the exact text a caller
// shows; a server's error packet also carries its number and SQLSTATE. Result<T> holds a value
// or a failed Status. Callers decide on the kind, never on the text.
// An ok Status is a null pointer: making, moving and testing one never allocates.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace mysql {

enum class Kind : uint8_t {
  Ok,
  BadConnection,      // nothing of the command reached the server: it may be repeated elsewhere
  InvalidConnection,  // the stream broke once something was written, or a read failed
  ServerError,        // an error packet: number() and sqlState() say which
  Malformed,          // a packet that does not parse as what was expected
  OutOfSync,          // a packet with an unexpected sequence number
  AuthRefused,        // the client refuses the method or key the server asks for
  UnsupportedServer,  // protocol version or capabilities this client cannot speak
  InvalidDsn,         // the data source name does not read
  UnknownDriver,      // a driver name other than "mysql"
  UnknownNetwork,     // a network other than "tcp"
  DialFailed,         // no connection: address, name lookup or connect failed
  LocalFileRefused,   // the server asked for a local file; none is ever sent
  HandleClosed,       // the handle was closed before the call
  QueryTooLarge,      // the statement does not fit the largest packet announced
  TlsFailed,          // TLS could not be set up: not offered, files, handshake, certificate
  Timeout,            // a wait outlasted its time-out; final, never repeated elsewhere
};

class [[nodiscard]] Status {
 public:
  Status() noexcept = default;  // ok

  static Status failure(Kind kind, std::string text) {
    assert(kind != Kind::Ok && kind != Kind::ServerError);
    return Status(kind, std::move(text), 0, {});
  }
  // sqlState is empty when the packet carried none.
  static Status server(uint16_t number, std::string_view sqlState, std::string text) {
    return Status(Kind::ServerError, std::move(text), number, sqlState);
  }

  Status(const Status& other) : rep_(other.rep_ ? std::make_unique<Rep>(*other.rep_) : nullptr) {}
  Status& operator=(const Status& other) {
    if (this != &other) rep_ = other.rep_ ? std::make_unique<Rep>(*other.rep_) : nullptr;
    return *this;
  }
  Status(Status&&) noexcept = default;
  Status& operator=(Status&&) noexcept = default;

  bool ok() const { return rep_ == nullptr; }
  Kind kind() const { return rep_ ? rep_->kind : Kind::Ok; }
  // The failure's own text; empty when ok.
  const std::string& text() const { return rep_ ? rep_->text : emptyText(); }
  // The server's error number and SQLSTATE (0 and empty for every other kind).
  uint16_t number() const { return rep_ ? rep_->number : 0; }
  std::string_view sqlState() const {
    return rep_ ? std::string_view(rep_->sqlState, rep_->sqlStateSize) : std::string_view();
  }

 private:
  struct Rep {
    Kind kind;
    uint16_t number;
    uint8_t sqlStateSize;
    char sqlState[5];
    std::string text;
  };

  Status(Kind kind, std::string text, uint16_t number, std::string_view sqlState)
      : rep_(std::make_unique<Rep>()) {
    rep_->kind = kind;
    rep_->number = number;
    rep_->sqlStateSize = static_cast<uint8_t>(std::min(sqlState.size(), sizeof rep_->sqlState));
    sqlState.copy(rep_->sqlState, rep_->sqlStateSize);
    rep_->text = std::move(text);
  }
  static const std::string& emptyText() {
    static const std::string empty;
    return empty;
  }

  std::unique_ptr<Rep> rep_;
};

inline Status okStatus() {
  return Status();
}

// A value, or the failure that kept it from being made.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}                                  // NOLINT
  Result(Status status) : status_(std::move(status)) { assert(!status_.ok()); }  // NOLINT

  bool ok() const { return value_.has_value(); }
  const Status& status() const& { return status_; }
  Status&& status() && { return std::move(status_); }

  T& value() & {
    assert(ok());
    return *value_;
  }
  const T& value() const& {
    assert(ok());
    return *value_;
  }
  T&& value() && {
    assert(ok());
    return std::move(*value_);
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }

 private:
  std::optional<T> value_;
  Status status_;
};

}  // namespace mysql
