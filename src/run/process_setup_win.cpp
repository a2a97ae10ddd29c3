// Windows process set-up: the standard streams in binary mode, so a line feed is never
// turned into CR LF. Windows has no SIGPIPE, and the C runtime keeps descriptors 0 to 2
// reserved even without a console, so no file can take their place.
#include <fcntl.h>
#include <io.h>

#include "run/process_setup.h"

namespace rowprobe {

void prepareProcess() {
  for (int fd = 0; fd <= 2; ++fd) _setmode(fd, _O_BINARY);
}

}  // namespace rowprobe
