#include "app/entry.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <utility>

#include "app/run_context.h"

namespace vesko {

RunState::RunState() = default;
RunState::~RunState() = default;

int runIn(RunState& state, int argc, char** argv, unsigned workers, const LoadLimits& limits,
          FILE* out, FILE* err) {
  if (expandArguments(argc, argv, state.arguments, err) != 0) return 1;
  state.context = std::make_unique<RunContext>();
  RunContext& context = *state.context;
  context.out = out;
  context.err = err;
  context.workers = workers;
  context.loadLimits = limits;
  context.foldersPassedOver = std::move(state.arguments.passedOver);
  context.foundArguments = std::move(state.arguments.found);
  return context.run(argc, argv);
}

int runWithWorkers(int argc, char** argv, unsigned workers, FILE* out, FILE* err) {
  RunState state;
  return runIn(state, argc, argv, workers, LoadLimits{}, out, err);
}

int runGuarded(const std::function<int()>& body, FILE* err) {
  try {
    return body();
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

void vesko_main(int argc, char** argv) {
  // Results are written in large blocks; nothing flushes per line.
  static char outBuffer[1 << 16];
  std::setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);
  RunState state;
  int status = runGuarded(
      [&] { return runIn(state, argc, argv, 0, LoadLimits{}, stdout, stderr); }, stderr);
  if (state.context) state.context->store.close();
  if (!finishOutput(stdout, stderr)) status = 1;
  // std::exit leaves this function's objects as they are: freeing the
  // records of a large run one by one would only delay the exit.
  std::exit(status);
}

}  // namespace vesko
