#include "app/entry.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "app/run_context.h"
#include "args/expand.h"

namespace vesko {

namespace {

// Set by the process entry: the run's context is not taken apart when the
// run ends, as the process ends with it. Freeing the records of a large run
// one by one would only delay the exit; the context stays reachable.
bool keepContextAtExit = false;
std::vector<RunContext*>* const keptContexts = new std::vector<RunContext*>;

}  // namespace

int runWithLimits(int argc, char** argv, unsigned workers, const LoadLimits& limits, FILE* out,
                  FILE* err) {
  if (expandArguments(argc, argv, err) != 0) return 1;
  auto context = std::make_unique<RunContext>();
  context->out = out;
  context->err = err;
  context->workers = workers;
  context->loadLimits = limits;
  const int status = context->run(argc, argv);
  if (keepContextAtExit) {
    context->store.close();
    keptContexts->reserve(keptContexts->size() + 1);
    keptContexts->push_back(context.release());
  }
  return status;
}

int runWithWorkers(int argc, char** argv, unsigned workers, FILE* out, FILE* err) {
  return runWithLimits(argc, argv, workers, LoadLimits{}, out, err);
}

int runGuarded(int argc, char** argv, unsigned workers, FILE* out, FILE* err) {
  try {
    return runWithWorkers(argc, argv, workers, out, err);
  } catch (const std::bad_alloc&) {
    std::fputs("not enough memory.\n", err);
  } catch (const std::length_error&) {
    // A container asked for more than it can ever hold: memory, too.
    std::fputs("not enough memory.\n", err);
  } catch (const std::exception& e) {
    std::fprintf(err, "vesko: %s\n", e.what());
  } catch (...) {
    std::fputs("vesko: unexpected error\n", err);
  }
  return 1;
}

bool finishOutput(FILE* out, FILE* err) {
  // The error flag stays set from any earlier failed write; the flush retries
  // what is still buffered and gives the reason. Closing reports what the
  // system says only at the close.
  errno = 0;
  bool failed = std::fflush(out) != 0;
  int reason = errno;
  if (std::ferror(out)) failed = true;
  errno = 0;
  if (std::fclose(out) != 0 && !failed) {
    failed = true;
    reason = errno;
  }
  if (!failed) return true;
  std::fprintf(err, "standard output : file write error (%s).\n",
               reason != 0 ? std::strerror(reason) : "output lost");
  return false;
}

int vesko_main(int argc, char** argv) {
  // Results are written in large blocks; nothing flushes per line.
  static char outBuffer[1 << 16];
  std::setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);
  keepContextAtExit = true;
  int status = runGuarded(argc, argv, 0, stdout, stderr);
  if (!finishOutput(stdout, stderr)) status = 1;
  return status;
}

}  // namespace vesko
