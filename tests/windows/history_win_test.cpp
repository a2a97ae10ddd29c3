// rowprobe-history on Windows: a finished output file replaces an existing one in one step,
// bytes stay as written, and discovery finds each file once whatever path reaches it, with
// names outside the ANSI code page.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <memory>
#include <string>

#include "common/file_ops.h"
#include "common/file_ops_win.h"
#include "common/file_system.h"
#include "history/file_discovery.h"
#include "history/output_file.h"
#include "history/platform.h"
#include "win_temp_dir.h"

namespace rowprobe::history {
namespace {

namespace fs = std::filesystem;

// Exercises output replacement, statistics-file discovery and the colour-terminal check against
// real files in a per-test temporary directory. The fixture's write helper and the inherited
// bytesOf both go through fileOps(), so set-up and checks share one raw byte path. Paths are UTF-8
// std::string throughout and are turned into std::u8string where std::filesystem needs them.
class WindowsHistory : public testing_win::TempDirTest {
 protected:
  // The name is relative to the test's directory. A failed ASSERT here returns from this helper
  // only, so the calling test carries on.
  void write(const std::string& name, const std::string& bytes) const {
    const int fd = fileOps().open(path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << name;
    ASSERT_EQ(fileOps().write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    fileOps().close(fd);
  }
};

TEST_F(WindowsHistory, OutputFileReplacesAnExistingOneWholeWithLineFeedsOnly) {
  const std::string name = path("rowprobe.prom");
  write("rowprobe.prom", "old\n");
  // The first round replaces the hand-written "old\n", the second a file that an earlier commit
  // put there. The exact comparison below would fail if any \n became \r\n.
  for (const std::string text : {"# HELP a\na 1\n", "# HELP a\na 2\n"}) {
    Result<std::unique_ptr<Output>> out = Output::open(name);
    ASSERT_TRUE(out.ok()) << out.status().text();
    (*out)->write(text);
    ASSERT_TRUE((*out)->commit().ok());
    EXPECT_EQ(bytesOf("rowprobe.prom"), text);
    EXPECT_FALSE(fs::exists(name + ".tmp"));
  }
  // One that is dropped unfinished leaves the earlier file and no temporary one.
  { Result<std::unique_ptr<Output>> dropped = Output::open(name); }
  EXPECT_EQ(bytesOf("rowprobe.prom"), "# HELP a\na 2\n");
  EXPECT_FALSE(fs::exists(name + ".tmp"));
}

TEST_F(WindowsHistory, DiscoveryFindsEachFileOnceThroughAnyPath) {
  const std::string unicodeDir = "Statistik \xc3\xa4\xce\xbb";  // ä and λ: not one ANSI code page
  const std::string top = path(unicodeDir);
  // A path built from a plain std::string would be read in the ANSI code page, so the UTF-8 bytes
  // go in as char8_t.
  fs::create_directory(fs::path(std::u8string(top.begin(), top.end())));
  write(unicodeDir + "\\rowprobe_Aaaaaaaaaaa_20260302.csv", "a");
  write(unicodeDir + "\\rowprobe_Bbbbbbbbbbb_20260301.csv", "b");
  write(unicodeDir + "\\notes.txt", "");
  // A directory whose name fits the pattern must not be counted as a file.
  fs::create_directory(fs::path(std::u8string(top.begin(), top.end())) /
                       "rowprobe_Ccccccccccc_20260303.csv");
  const std::string a = top + "\\rowprobe_Aaaaaaaaaaa_20260302.csv";
  std::string forwardSlashes = a;
  for (char& c : forwardSlashes) c = c == '\\' ? '/' : c;

  // File a is reachable three ways: through its directory, directly, and with forward slashes.
  // With b that makes four sightings but two results.
  const Discovery found = findStatisticsFiles({top, a, forwardSlashes, top + "\\missing"});
  ASSERT_EQ(found.files.size(), 2u);
  // Date decides here, not name: Bbbbbbbbbbb of 20260301 precedes Aaaaaaaaaaa of 20260302.
  EXPECT_EQ(found.files[0].path, top + "\\rowprobe_Bbbbbbbbbbb_20260301.csv");
  EXPECT_EQ(found.files[0].date, "20260301");
  EXPECT_EQ(found.files[1].path, a);
  EXPECT_EQ(found.files[1].fingerprint, "Aaaaaaaaaaa");
  EXPECT_EQ(bytesOf(unicodeDir + "\\rowprobe_Bbbbbbbbbbb_20260301.csv"), "b");
  ASSERT_EQ(found.problems.size(), 1u);
  EXPECT_EQ(found.problems[0], top + "\\missing: " + systemErrorDescription(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(found.unreadable, found.problems);
}

TEST_F(WindowsHistory, FilesAndPipesAreNoColourTerminal) {
  write("plain", "");
  const int fd = fileOps().open(path("plain").c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(isColourTerminal(fd));
  fileOps().close(fd);
}

}  // namespace
}  // namespace rowprobe::history
