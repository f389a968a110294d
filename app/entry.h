#pragma once
#include <cstdio>

namespace vesko {

// The process entry: expands the arguments, runs the driver and returns the
// exit status.
int vesko_main(int argc, char** argv);

// The same run with its streams and thread count given: `workers` 0 uses one
// thread per hardware thread, 1 runs everything on the calling thread. Lets
// tests compare a threaded run with the one-thread run in one process.
int runWithWorkers(int argc, char** argv, unsigned workers, FILE* out, FILE* err);

}  // namespace vesko
