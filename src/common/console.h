// Console output: each line goes out in one write as soon as it is formed, never buffered,
// so that nothing is held back when the process stops.
#pragma once

#include <string_view>

namespace rowprobe {

// Writes the text to standard output; failures are ignored.
void writeStdout(std::string_view text);

// Writes the text to standard error; failures are ignored.
void writeStderr(std::string_view text);

}  // namespace rowprobe
