// The tool with every step on the calling thread: the one-worker reference
// path, for measuring the one-thread run against the parallel one. Same
// stream set-up as the tool's own entry.
#include <cstdio>

#include "app/entry.h"

int main(int argc, char** argv) {
  static char outBuffer[1 << 16];
  std::setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);
  const int status = vesko::runWithWorkers(argc, argv, 1, stdout, stderr);
  std::fflush(stdout);
  return status;
}
