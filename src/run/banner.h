// The eight banner lines printed at the start of every run.
#pragma once

#include <array>
#include <string_view>

#include "common/version.h"

namespace rowprobe {

inline constexpr std::array<std::string_view, 8> bannerLines = {
    "================================\n",
    "utility:    Rowprobe\n",
    "author:     The Rowprobe maintainers\n",
    "email:      maintainers@rowprobe.invalid\n",
    "version:    " ROWPROBE_VERSION "\n",
    "first issue:2024-08-09\n",
    "last modify:2024-08-09\n",
    "=================================\n",
};

// One write per line.
void printBanner();

}  // namespace rowprobe
