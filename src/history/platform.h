// The system calls rowprobe-history makes beyond the shared file seam (common/file_system.h),
// one file per platform (platform_posix.cpp, platform_win.cpp): its arguments, its standard
// streams and whether they show colour.
#pragma once

#include <string>
#include <vector>

namespace rowprobe::history {

// The characters that end a path's directory part; the first is the one paths are joined with.
extern const char* const pathSeparators;

// The program's arguments as UTF-8, whatever code page the system hands them over in.
std::vector<std::string> programArguments(int argc, char** argv);

// The standard streams pass bytes as written: a line feed never becomes CR LF.
void prepareStandardStreams();

// Whether the descriptor is a terminal that shows colour escapes (turned on where the
// console needs that asked for).
bool isColourTerminal(int fd);

}  // namespace rowprobe::history
