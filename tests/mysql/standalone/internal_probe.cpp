// Includes a detail of the library, which a program outside it cannot see.
#include "mysql/session/pool.h"

int main() {
  return 0;
}
