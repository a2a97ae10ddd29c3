// UTF-8 <-> UTF-16 for the Win32 calls, which take and give wide text.
#pragma once

#include <string>
#include <string_view>

namespace rowprobe {

std::wstring wideFromUtf8(std::string_view text);
std::string utf8FromWide(std::wstring_view text);

}  // namespace rowprobe
