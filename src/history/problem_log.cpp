// Warning lines: "rowprobe-history: FILE:LINE: text".
#include "history/problem_log.h"

#include <utility>

#include "common/console.h"

namespace rowprobe::history {
namespace {

// Writes one prefixed line per problem, with its text made printable first, and limits how many
// lines a single file may produce. The calls for a file come in the order beginFile, report as
// often as needed, endFile: beginFile sets the name and clears the file's count, and endFile turns
// whatever went over the limit into one closing line. The total includes the problems not shown,
// and general adds to it without touching the file's count.
constexpr std::string_view programPrefix = "rowprobe-history: ";

void appendEscaped(std::string& out, unsigned char c) {
  static constexpr char hex[] = "0123456789abcdef";
  out += "\\x";
  out += hex[c >> 4];
  out += hex[c & 15];
}

// The length of a bidirectional control at the start of text in UTF-8, else 0: U+061C,
// U+200E, U+200F, U+202A to U+202E and U+2066 to U+2069 reorder what a terminal shows after.
size_t bidiControlBytes(std::string_view text) {
  // Where char is signed, a byte such as 0xD8 would compare as negative and never match without
  // this cast.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  if (text.size() >= 2 && byte(0) == 0xD8 && byte(1) == 0x9C) return 2;
  if (text.size() < 3 || byte(0) != 0xE2) return 0;
  if (byte(1) == 0x80 &&
      (byte(2) == 0x8E || byte(2) == 0x8F || (byte(2) >= 0xAA && byte(2) <= 0xAE)))
    return 3;
  if (byte(1) == 0x81 && byte(2) >= 0xA6 && byte(2) <= 0xA9) return 3;
  return 0;
}

}  // namespace

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // C0 controls, DEL, the C1 controls U+0080 to U+009F and the bidirectional controls.
    if (c < 0x20 || c == 0x7F) {
      appendEscaped(out, c);
    } else if (c == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      appendEscaped(out, c);
      // The ++i takes the second byte too, so U+0085 (C2 85) comes out as \xc2\x85 and its 85 is
      // not looked at again.
      appendEscaped(out, static_cast<unsigned char>(text[++i]));
    } else if (const size_t n = bidiControlBytes(text.substr(i)); n > 0) {
      for (size_t k = 0; k < n; ++k) appendEscaped(out, static_cast<unsigned char>(text[i + k]));
      // The loop's own ++i adds the last step: a three-byte control moves i by 2 here and 1 there.
      i += n - 1;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

ProblemLog::ProblemLog(Writer writer) : writer_(std::move(writer)) {
  if (!writer_) writer_ = [](std::string_view line) { writeStderr(line); };
}

void ProblemLog::beginFile(const std::string& name) {
  file_ = printable(name);
  inFile_ = 0;
}

void ProblemLog::report(uint64_t line, std::string_view text) {
  ++total_;
  // Counting comes before the test, so the sixth problem prints nothing but still reaches endFile,
  // which reports "1 more problem".
  if (++inFile_ > shownPerFile) return;
  std::string out(programPrefix);
  out += file_;
  if (line > 0) {
    out += ':';
    out += std::to_string(line);
  }
  out += ": ";
  out += printable(text);
  out += '\n';
  writer_(out);
}

void ProblemLog::endFile() {
  if (inFile_ > shownPerFile) {
    const size_t more = inFile_ - shownPerFile;
    std::string out(programPrefix);
    out += file_ + ": " + std::to_string(more) + (more == 1 ? " more problem" : " more problems") +
           " not shown\n";
    writer_(out);
  }
  inFile_ = 0;
}

void ProblemLog::general(std::string_view text) {
  ++total_;
  std::string out(programPrefix);
  out += printable(text);
  out += '\n';
  writer_(out);
}

}  // namespace rowprobe::history
