// The single failure path of a run: one time-stamped line on standard error, exit status 1.
// Only the run calls it; every stage below returns its failure instead.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace rowprobe {

// "YYYY/MM/DD HH:MM:SS message", with one line feed added unless the message ends in one.
std::string failureLine(const std::tm& localTime, std::string_view message);

// Writes the failure line for the current local time in one write; the result is ignored.
void writeFailureLine(std::string_view message);

// Writes the failure line and ends the process with status 1, releasing nothing.
[[noreturn]] void fatalStop(std::string_view message);

}  // namespace rowprobe
