// The local time stamp that opens every line the program writes to standard error.
#pragma once

#include <ctime>
#include <string>

namespace rowprobe {

// "YYYY/MM/DD HH:MM:SS", zero-padded, 24-hour clock.
std::string formatStamp(const std::tm& localTime);

// The current local time, in the same zone as every other time the program shows.
std::tm localTimeNow();

// The stamp of the current local time.
std::string localStampNow();

}  // namespace rowprobe
