#pragma once
// Helpers for the argument-expansion tests: run expandArguments on a list of
// texts, capture its error stream, and work inside a directory for a while.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "args/expand.h"
#include "support/test_support.h"

namespace vesko::test {

struct Expansion {
  int status = -1;
  std::vector<std::string> args;  // the expanded vector, entry 0 included
  bool twoNullsAfter = false;     // argv[argc] and argv[argc + 1] are null
  std::string err;
  std::vector<std::string> passedOver;  // the tool's own folders the search passed over
};

inline Expansion expandTexts(std::vector<std::string> texts) {
  std::vector<char*> argv;
  for (std::string& t : texts) argv.push_back(t.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(texts.size());
  char** vector = argv.data();

  test::CapturedStream err;
  Expansion e;
  ExpandedArguments expanded;
  e.status = expandArguments(argc, vector, expanded, err.stream);
  e.err = err.text();
  e.passedOver = expanded.passedOver;
  if (e.status == 0) {
    for (int i = 0; i < argc; ++i) e.args.emplace_back(vector[i]);
    e.twoNullsAfter = vector[argc] == nullptr && (vector == argv.data() || vector[argc + 1] == nullptr);
  }
  return e;
}

// The file arguments that expanding the patterns gives, the program name
// left out; the expansion must succeed and print nothing.
inline std::vector<std::string> filesOf(const std::vector<std::string>& patterns) {
  std::vector<std::string> argv{"vesko"};
  argv.insert(argv.end(), patterns.begin(), patterns.end());
  const Expansion e = expandTexts(argv);
  EXPECT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(e.err, "");
  return e.args.empty() ? std::vector<std::string>{}
                        : std::vector<std::string>(e.args.begin() + 1, e.args.end());
}

// Each path in the form the run keeps it (keptPath).
inline std::vector<std::string> keptPaths(std::vector<std::string> paths) {
  for (std::string& p : paths) p = keptPath(p);
  return paths;
}

// Makes `dir` the current directory until the end of the scope.
class InDirectory {
 public:
  explicit InDirectory(const std::string& dir) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~InDirectory() {
    std::error_code ec;
    std::filesystem::current_path(saved_, ec);
  }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  std::filesystem::path saved_;
};

}  // namespace vesko::test
