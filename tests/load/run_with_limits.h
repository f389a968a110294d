#pragma once
// A whole run in this process, with its thread count and the memory limits
// of a threaded load given, its state gone when it returns: tests compare a
// threaded run with the one-thread run this way, with budgets small enough
// for their small files.
#include <string>
#include <vector>

#include "app/entry.h"
#include "support/test_support.h"

namespace vesko {

struct RunOutcome {
  int status = -1;
  std::string out;
  std::string err;  // seconds masked
};

// Runs the program on `args` (without the program name) and returns its
// status, standard output and standard error with the seconds masked.
inline RunOutcome runWithLimits(const std::vector<std::string>& args, unsigned workers,
                                const LoadLimits& limits = LoadLimits{}) {
  std::vector<std::string> copies = {"vesko"};
  copies.insert(copies.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  test::CapturedStream out, err;
  RunOutcome o;
  {
    RunState state;
    o.status = runIn(state, static_cast<int>(copies.size()), argv.data(), workers, limits,
                     out.stream, err.stream);
  }
  o.out = out.text();
  o.err = test::maskSeconds(err.text());
  return o;
}

}  // namespace vesko
