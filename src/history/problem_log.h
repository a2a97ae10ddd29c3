// The warning lines on standard error: each names its file and physical line; a file gets a
// few lines, then one count of the rest, so a wrong file cannot flood the terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace rowprobe::history {

// Bytes that would control a terminal or reorder its text (bidirectional controls), written
// as \xNN so that text from a file can be shown.
std::string printable(std::string_view text);

class ProblemLog {
 public:
  using Writer = std::function<void(std::string_view line)>;
  static constexpr size_t shownPerFile = 5;

  explicit ProblemLog(Writer writer);  // default: standard error

  void beginFile(const std::string& name);
  void report(uint64_t line, std::string_view text);  // line 0: the whole file
  void endFile();
  void general(std::string_view text);  // a problem outside any file

  size_t total() const { return total_; }

 private:
  Writer writer_;
  std::string file_;
  size_t inFile_ = 0;
  size_t total_ = 0;
};

}  // namespace rowprobe::history
