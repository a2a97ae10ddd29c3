// Prints the banner line by line.
#include "run/banner.h"

#include "common/console.h"

namespace rowprobe {

void printBanner() {
  for (auto line : bannerLines) writeStdout(line);
}

}  // namespace rowprobe
