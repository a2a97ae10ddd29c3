// The banner's exact bytes.
#include "run/banner.h"

#include <gtest/gtest.h>

#include <string>

namespace rowprobe {
namespace {

TEST(Banner, EightLinesWithValuesInColumnThirteen) {
  ASSERT_EQ(bannerLines.size(), 8u);
  EXPECT_EQ(bannerLines[0], std::string(32, '=') + "\n");
  EXPECT_EQ(bannerLines[7], std::string(33, '=') + "\n");
  EXPECT_EQ(bannerLines[1], "utility:    Rowprobe\n");
  EXPECT_EQ(bannerLines[4], "version:    0.1\n");
  EXPECT_EQ(bannerLines[5], "first issue:2024-08-09\n");
  EXPECT_EQ(bannerLines[6], "last modify:2024-08-09\n");
  EXPECT_EQ(bannerLines[2].substr(0, 12), "author:     ");
  EXPECT_EQ(bannerLines[3].substr(0, 12), "email:      ");
  for (auto line : bannerLines) {
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find('\r'), std::string_view::npos);
  }
}

}  // namespace
}  // namespace rowprobe
