// The program's failures as values: a Status is ok or carries a kind and the exact text that
// reaches the fatal line; Result<T> holds a value or such a Status. Only the run decides to stop.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <utility>

namespace rowprobe {

// What failed, so callers can decide on the kind; the text is for people and kept unchanged.
enum class Fault {
  None,
  Config,    // reading or writing config.yaml
  Database,  // opening the handle, the isolation statement, the query
  Fetch,     // rows stopped arriving part-way
  File,      // a file that cannot be opened, read or written
  NotFound,  // a path, or a directory on it, that does not exist
  Format,    // a text that does not have the expected form (a duration, a time, an option)
};

class [[nodiscard]] Status {
 public:
  Status() = default;  // ok
  static Status failure(Fault fault, std::string text) { return Status(fault, std::move(text)); }

  bool ok() const { return fault_ == Fault::None; }
  Fault fault() const { return fault_; }
  // The failure's own text; empty when ok.
  const std::string& text() const { return text_; }

 private:
  Status(Fault fault, std::string text) : fault_(fault), text_(std::move(text)) {
    assert(fault != Fault::None);
  }

  Fault fault_ = Fault::None;
  std::string text_;
};

inline Status okStatus() {
  return Status();
}

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit, like StatusOr
  Result(Status status) : status_(std::move(status)) { assert(!status_.ok()); }  // NOLINT

  bool ok() const { return value_.has_value(); }
  const Status& status() const { return status_; }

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

 private:
  std::optional<T> value_;
  Status status_;
};

}  // namespace rowprobe
