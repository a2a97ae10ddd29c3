// Preloaded into one rowprobe process by the append race test. The first write to a
// statistics file lands only its first ROWPROBE_PAUSE_BYTES bytes, and the process waits
// for the file "go" in ROWPROBE_PAUSE_DIR (after creating "ready" there), either before
// those bytes land (ROWPROBE_PAUSE_BEFORE set) or right after. Every later write to the file
// fails with ENOSPC, as on a full disk. Other writes pass through untouched.
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using WriteCall = ssize_t (*)(int, const void*, size_t);

WriteCall nextWrite() {
  static const auto call = reinterpret_cast<WriteCall>(dlsym(RTLD_NEXT, "write"));
  return call;
}

bool isStatisticsFile(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  const ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return false;
  target[n] = '\0';
  const char* base = std::strrchr(target, '/');
  const std::string name = base ? base + 1 : target;
  return name.starts_with("rowprobe_") && name.ends_with(".csv");
}

// Bounded: a test that never says go lets the run go on after a minute.
void waitForGo(const std::string& dir) {
  const int ready = open((dir + "/ready").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (ready >= 0) close(ready);
  const std::string go = dir + "/go";
  for (int i = 0; i < 60000 && access(go.c_str(), F_OK) != 0; ++i) {
    const timespec pause{0, 1'000'000};
    nanosleep(&pause, nullptr);
  }
}

bool shortWriteDone = false;

}  // namespace

extern "C" ssize_t write(int fd, const void* buf, size_t n) {
  const char* dir = std::getenv("ROWPROBE_PAUSE_DIR");
  if (dir == nullptr || fd <= 2 || !isStatisticsFile(fd)) return nextWrite()(fd, buf, n);
  if (shortWriteDone) {
    errno = ENOSPC;
    return -1;
  }
  shortWriteDone = true;
  const bool pauseBefore = std::getenv("ROWPROBE_PAUSE_BEFORE") != nullptr;
  const char* bytes = std::getenv("ROWPROBE_PAUSE_BYTES");
  const size_t land = std::min(n, static_cast<size_t>(std::atoi(bytes ? bytes : "1")));
  if (pauseBefore) waitForGo(dir);
  const ssize_t written = nextWrite()(fd, buf, land);
  if (!pauseBefore) waitForGo(dir);
  return written;
}
