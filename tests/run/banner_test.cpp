// The banner's exact bytes.
#include "run/banner.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "common/version.h"

namespace rowprobe {
namespace {

// Checks the banner as a sequence of lines: the count first, then the text of each line, then
// rules common to them all. The count is an ASSERT because the indexing up to 7 below would run
// past a shorter sequence.
TEST(Banner, EightLinesWithValuesInColumnThirteen) {
  ASSERT_EQ(bannerLines.size(), 8u);
  EXPECT_EQ(bannerLines[0], std::string(32, '=') + "\n");
  EXPECT_EQ(bannerLines[7], std::string(33, '=') + "\n");
  EXPECT_EQ(bannerLines[1], "utility:    Rowprobe\n");
  // The build's version (project() in CMakeLists.txt), whatever it is at the time.
  EXPECT_EQ(bannerLines[4], std::string("version:    ") + ROWPROBE_VERSION + "\n");
  EXPECT_TRUE(std::string_view(ROWPROBE_VERSION).find_first_not_of("0123456789.") ==
              std::string_view::npos)
      << ROWPROBE_VERSION;
  EXPECT_EQ(bannerLines[5], "first issue:2024-08-09\n");
  EXPECT_EQ(bannerLines[6], "last modify:2024-08-09\n");
  // Only the label and its padding are checked here; the text from offset 12 on is free.
  EXPECT_EQ(bannerLines[2].substr(0, 12), "author:     ");
  EXPECT_EQ(bannerLines[3].substr(0, 12), "email:      ");
  for (auto line : bannerLines) {
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find('\r'), std::string_view::npos);
  }
}

}  // namespace
}  // namespace rowprobe
