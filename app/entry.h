#pragma once
#include <cstdio>
#include <functional>
#include <memory>

#include "args/expand.h"
#include "load/ordered_loader.h"

namespace vesko {

struct RunContext;

// The process entry: expands the arguments, runs the driver, flushes
// standard output and ends the process with the exit status. The run's
// records are not taken apart one by one first: the process ends with them
// still held.
[[noreturn]] void vesko_main(int argc, char** argv);

// What a run holds until it is over: its expanded arguments, which the
// context points into, and the context itself.
struct RunState {
  RunState();
  ~RunState();
  RunState(const RunState&) = delete;
  RunState& operator=(const RunState&) = delete;

  ExpandedArguments arguments;
  std::unique_ptr<RunContext> context;  // empty until the arguments are expanded
};

// Expands the arguments into `state` and runs the driver on its streams
// with `workers` threads (0: one per hardware thread, 1: everything on the
// calling thread) and the memory limits of a threaded load. Returns the exit
// status.
int runIn(RunState& state, int argc, char** argv, unsigned workers, const LoadLimits& limits,
          FILE* out, FILE* err);

// The same run with the default memory limits, its state gone when it
// returns (the benchmarks' one-thread entry).
int runWithWorkers(int argc, char** argv, unsigned workers, FILE* out, FILE* err);

// Runs `body` behind the one boundary for escaped exceptions and returns
// its status: an allocation failure (std::bad_alloc, or std::length_error
// from a container asked for more than it can hold) prints "not enough
// memory." on `err`, anything else one line naming it; both give status 1.
int runGuarded(const std::function<int()>& body, FILE* err);

// Flushes and closes `out`. When any write to it failed, prints one line on
// `err` naming standard output and the reason, and returns false.
bool finishOutput(FILE* out, FILE* err);

}  // namespace vesko
