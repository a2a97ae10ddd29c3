// Diagnostic lines on standard error, stamped with the local date and time.
#include "mysql/diagnostics.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>

namespace mysql {
namespace {

std::function<void(std::string_view)>& sink() {
  static std::function<void(std::string_view)> s;
  return s;
}

}  // namespace

void setDiagnosticSink(std::function<void(std::string_view line)> s) {
  sink() = std::move(s);
}

void diagnostic(std::string_view text) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::string line = "[mysql] ";
  line += stamp;
  line += text;
  line += '\n';
  if (sink()) {
    sink()(line);
    return;
  }
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(2, line.data() + done, line.size() - done);
    if (n <= 0) return;  // nothing sensible to do when stderr is gone
    done += static_cast<size_t>(n);
  }
}

}  // namespace mysql
