// Test views of the program's Status and Result: a failure's text, or nothing.
#pragma once

#include <optional>
#include <string>

#include "common/status.h"

namespace testing_support {

inline std::optional<std::string> failureText(const rowprobe::Status& status) {
  if (status.ok()) return std::nullopt;
  return status.text();
}

// The failure's text, empty for a value.
template <typename T>
std::string errorOf(const rowprobe::Result<T>& result) {
  return result.ok() ? std::string() : result.status().text();
}

}  // namespace testing_support
