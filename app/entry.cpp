#include "app/entry.h"

#include <cstdio>
#include <memory>

#include "app/run_context.h"
#include "args/expand.h"

namespace vesko {

int runWithLimits(int argc, char** argv, unsigned workers, const LoadLimits& limits, FILE* out,
                  FILE* err) {
  if (expandArguments(argc, argv, err) != 0) return 1;
  auto context = std::make_unique<RunContext>();
  context->out = out;
  context->err = err;
  context->workers = workers;
  context->loadLimits = limits;
  return context->run(argc, argv);
}

int runWithWorkers(int argc, char** argv, unsigned workers, FILE* out, FILE* err) {
  return runWithLimits(argc, argv, workers, LoadLimits{}, out, err);
}

int vesko_main(int argc, char** argv) {
  // Results are written in large blocks; nothing flushes per line.
  static char outBuffer[1 << 16];
  std::setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);
  const int status = runWithWorkers(argc, argv, 0, stdout, stderr);
  std::fflush(stdout);
  return status;
}

}  // namespace vesko
