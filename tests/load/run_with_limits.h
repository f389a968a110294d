#pragma once
// A whole run in this process on given streams, with its thread count and
// the memory limits of a threaded load given, its state gone when it
// returns: tests compare a threaded run with the one-thread run this way,
// with budgets small enough for their small files.
#include <cstdio>

#include "app/entry.h"

namespace vesko {

inline int runWithLimits(int argc, char** argv, unsigned workers, const LoadLimits& limits,
                         FILE* out, FILE* err) {
  RunState state;
  return runIn(state, argc, argv, workers, limits, out, err);
}

}  // namespace vesko
