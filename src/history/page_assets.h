// The page's script and styles, embedded into the program at build time (cmake/embed_files.cmake)
// from third_party/uplot and src/history/page, so the program writes the page alone.
#pragma once

#include <string_view>

namespace rowprobe::history::assets {

std::string_view uplotScript();  // uPlot, MIT licence (third_party/uplot/LICENSE)
std::string_view uplotStyle();
std::string_view pageScript();
std::string_view pageStyle();

}  // namespace rowprobe::history::assets
