#include "app/entry.h"

#include <cstdio>
#include <memory>

#include "app/run_context.h"
#include "args/expand.h"

namespace vesko {

int vesko_main(int argc, char** argv) {
  if (expandArguments(argc, argv, stderr) != 0) return 1;
  // Results are written in large blocks; nothing flushes per line.
  static char outBuffer[1 << 16];
  std::setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);
  int status;
  {
    auto context = std::make_unique<RunContext>();
    status = context->run(argc, argv);
  }
  std::fflush(stdout);
  return status;
}

}  // namespace vesko
