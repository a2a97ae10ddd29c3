// The program's failures as values: a Status is ok or carries a kind and the exact text that
// reaches the fatal line; Result<T> holds a value or such a Status. Only the run decides to stop.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <utility>

namespace rowprobe {

// Ok, or a failure with the exact text that reaches the fatal line. Callers decide by ok()
// alone, with one exception: a path that does not exist, which the run answers by writing
// the default configuration rather than by stopping (LevelDB's Status::IsNotFound).
class [[nodiscard]] Status {
 public:
  Status() = default;  // ok
  static Status failure(std::string text) { return Status(Kind::Failure, std::move(text)); }
  static Status notFound(std::string text) { return Status(Kind::NotFound, std::move(text)); }

  bool ok() const { return kind_ == Kind::Ok; }
  bool isNotFound() const { return kind_ == Kind::NotFound; }
  // The failure's own text; empty when ok.
  const std::string& text() const { return text_; }

 private:
  enum class Kind : unsigned char { Ok, Failure, NotFound };
  Status(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind_ = Kind::Ok;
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
