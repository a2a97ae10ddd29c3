// POSIX process set-up: no SIGPIPE, and descriptors 0 to 2 always taken.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "run/process_setup.h"

namespace rowprobe {

// A lost standard output must neither end the run nor lend its descriptor number to the
// database socket or the statistics file, which would then receive the report.
void prepareProcess() {
  std::signal(SIGPIPE, SIG_IGN);
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) open("/dev/null", O_RDWR);  // takes fd
  }
}

}  // namespace rowprobe
