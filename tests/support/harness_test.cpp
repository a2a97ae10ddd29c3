// The process runner the end-to-end suites share: a child holds only its own standard
// streams, never the pipes of another child the suite runs at the same time.
#include "support/harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace {

// The pipes this process has open, by their "pipe:[inode]" names.
std::set<std::string> pipesOpenHere() {
  std::set<std::string> pipes;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
    if (!ec && target.rfind("pipe:", 0) == 0) pipes.insert(target);
  }
  return pipes;
}

// A child that kept the write end of another child's pipe open would hold that child's
// reader until it ended itself: a short administrative command then waited as long as the
// long run it was meant to watch.
TEST(RunProcess, ChildrenInheritNoPipesOfOtherChildren) {
  const std::set<std::string> before = pipesOpenHere();
  std::thread longRun([] { testing_support::runProcess({"sleep", "3"}, "/tmp", {}, 30); });
  std::set<std::string> longPipes;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (longPipes.empty() && std::chrono::steady_clock::now() < until) {
    for (const std::string& p : pipesOpenHere()) {
      if (!before.count(p)) longPipes.insert(p);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // While the long run's pipes are open here, a second child names every descriptor it has.
  testing_support::ProcessResult r = testing_support::runProcess(
      {"sh", "-c", "for f in /proc/$$/fd/*; do readlink \"$f\"; done; exit 0"}, "/tmp", {}, 30);
  longRun.join();
  ASSERT_FALSE(longPipes.empty());
  ASSERT_NE(r.out.find("pipe:"), std::string::npos) << "its own standard output: " << r.out;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_EQ(longPipes.count(line), 0u) << line << " belongs to the other child";
  }
}

}  // namespace
