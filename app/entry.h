#pragma once
#include <cstdio>

#include "load/ordered_loader.h"

namespace vesko {

// The process entry: expands the arguments, runs the driver and returns the
// exit status.
int vesko_main(int argc, char** argv);

// The same run with its streams and thread count given: `workers` 0 uses one
// thread per hardware thread, 1 runs everything on the calling thread. Lets
// tests compare a threaded run with the one-thread run in one process.
int runWithWorkers(int argc, char** argv, unsigned workers, FILE* out, FILE* err);

// The same with the memory limits of a threaded load given, so tests can
// run it with budgets small enough for their small files.
int runWithLimits(int argc, char** argv, unsigned workers, const LoadLimits& limits, FILE* out,
                  FILE* err);

// runWithWorkers behind the one boundary for escaped exceptions: an
// allocation failure prints "not enough memory.", anything else one line
// naming it; both end with status 1.
int runGuarded(int argc, char** argv, unsigned workers, FILE* out, FILE* err);

// Flushes and closes `out`. When any write to it failed, prints one line on
// `err` naming standard output and the reason, and returns false.
bool finishOutput(FILE* out, FILE* err);

}  // namespace vesko
