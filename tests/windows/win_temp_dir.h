// A directory of the test's own under the system's temporary directory, removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "common/file_ops.h"

namespace rowprobe::testing_win {

class TempDirTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("rowprobe-" + std::to_string(GetCurrentProcessId()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // UTF-8 both ways, as the program's paths are (string() would give the ANSI code page).
  std::string path(const std::string& name) const {
    const std::u8string full = (dir_ / std::u8string(name.begin(), name.end())).u8string();
    return std::string(full.begin(), full.end());
  }
  // The file's bytes as the file seam reads them.
  std::string bytesOf(const std::string& name) const {
    const int fd = fileOps().open(path(name).c_str(), O_RDONLY, 0);
    EXPECT_GE(fd, 0) << name;
    std::string bytes;
    char buffer[256];
    for (ssize_t n; (n = fileOps().read(fd, buffer, sizeof buffer)) > 0;) {
      bytes.append(buffer, static_cast<size_t>(n));
    }
    fileOps().close(fd);
    return bytes;
  }

  std::filesystem::path dir_;
};

}  // namespace rowprobe::testing_win
