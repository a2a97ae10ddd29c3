// The POSIX calls of rowprobe-history.
#include <unistd.h>

#include "history/platform.h"

namespace rowprobe::history {

// The system's bytes pass through unchanged: arguments lose only the program name, streams need no
// setup, and isatty alone decides colour.
const char* const pathSeparators = "/";

std::vector<std::string> programArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

void prepareStandardStreams() {}

bool isColourTerminal(int fd) {
  return isatty(fd) == 1;
}

}  // namespace rowprobe::history
