// The test runner's entry point on Windows: binary standard streams, so that the test list
// CTest reads, and every byte a test prints, carry bare line feeds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>

int main(int argc, char** argv) {
  for (int fd = 0; fd <= 2; ++fd) _setmode(fd, _O_BINARY);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
