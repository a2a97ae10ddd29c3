// The configuration stage in process: which path a run takes and the failure it carries.
#include "config/config_stage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "config/config_format.h"
#include "support/harness.h"

namespace rowprobe {
namespace {

// Runs configurationStage against a real directory and checks which of its outcomes a run gets.
// With no file it writes the defaults and sets createdDefault; with a file it returns the decoded
// record; otherwise its status carries the text of the reader or writer unchanged. The tests reuse
// one path across calls, so what an earlier step left on disk decides the path the next call
// takes.
TEST(ConfigurationStage, MissingFileIsWrittenAndEndsTheRun) {
  testing_support::TempDir dir;
  const std::string path = dir.file("config.yaml");
  Result<ConfigStage> stage = configurationStage(path);
  ASSERT_TRUE(stage.ok()) << stage.status().text();
  EXPECT_TRUE(stage->createdDefault);
  EXPECT_EQ(testing_support::readFile(path), config_format::defaultFileText);
  EXPECT_EQ(defaultCreatedNotice("config.yaml"),
            "Config file config.yaml created with default settings.\n");

  // The next run reads what the first one wrote.
  stage = configurationStage(path);
  ASSERT_TRUE(stage.ok()) << stage.status().text();
  EXPECT_FALSE(stage->createdDefault);
  EXPECT_EQ(stage->config, defaultConfig());
}

TEST(ConfigurationStage, FaultsCarryTheReadersText) {
  testing_support::TempDir dir;
  const std::string path = dir.file("config.yaml");
  struct Case {
    const char* name;
    std::string content;
    std::string text;
  } cases[] = {
      {"syntax", "port: [1\n", "yaml: line 2: did not find expected ',' or ']'"},
      {"type", "port: x\n",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `x` into int"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::writeFile(path, c.content);
    Result<ConfigStage> stage = configurationStage(path);
    ASSERT_FALSE(stage.ok());
    EXPECT_EQ(stage.status().text(), c.text);
  }

  // A directory of that name exists, so it is read, never replaced.
  std::filesystem::remove(path);
  // The regular file must be gone first, because a directory cannot be created over it.
  std::filesystem::create_directory(path);
  Result<ConfigStage> stage = configurationStage(path);
  ASSERT_FALSE(stage.ok());
  EXPECT_EQ(stage.status().text(), "read " + path + ": Is a directory");
}

TEST(ConfigurationStage, UnwritableDirectoryFailsWithTheWriteText) {
  if (geteuid() == 0) GTEST_SKIP() << "root ignores directory permissions";
  testing_support::TempDir dir;
  // Search permission stays, so the stage can still find out that the file is absent. Write
  // permission is gone, so creating it fails with EACCES.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0500), 0);
  const std::string path = dir.file("config.yaml");
  Result<ConfigStage> stage = configurationStage(path);
  ::chmod(dir.path().c_str(), 0700);
  // The assertions wait until the directory is writable again, since one that failed earlier would
  // return with the mode still at 0500.
  ASSERT_FALSE(stage.ok());
  EXPECT_EQ(stage.status().text(),
            "Error writing default config to file: open " + path + ": Permission denied");
}

}  // namespace
}  // namespace rowprobe
