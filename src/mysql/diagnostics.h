// The client's diagnostic texts go to a sink its caller gives; the library itself never
// writes to a stream or stamps a time. Never given a password, scramble or key.
#pragma once

#include <functional>
#include <string_view>

namespace mysql {

// Receives each diagnostic text bare ("closing bad idle connection: EOF"): no time stamp and
// no line feed; the caller decides where it goes.
using DiagnosticSink = std::function<void(std::string_view text)>;

// Hands the text to the sink; without one it is dropped.
inline void diagnose(const DiagnosticSink& sink, std::string_view text) {
  if (sink) sink(text);
}

}  // namespace mysql
