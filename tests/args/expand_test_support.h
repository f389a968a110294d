#pragma once
// Helpers for the argument-expansion tests: run expandArguments on a list of
// texts, capture its error stream, and work inside a directory for a while.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "args/expand.h"

namespace vesko::test {

struct Expansion {
  int status = -1;
  std::vector<std::string> args;  // the expanded vector, entry 0 included
  bool twoNullsAfter = false;     // argv[argc] and argv[argc + 1] are null
  std::string err;
};

inline Expansion expandTexts(std::vector<std::string> texts) {
  std::vector<char*> argv;
  for (std::string& t : texts) argv.push_back(t.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(texts.size());
  char** vector = argv.data();

  char* errText = nullptr;
  size_t errSize = 0;
  FILE* err = open_memstream(&errText, &errSize);
  Expansion e;
  e.status = expandArguments(argc, vector, err);
  std::fclose(err);
  e.err.assign(errText, errSize);
  std::free(errText);
  if (e.status == 0) {
    for (int i = 0; i < argc; ++i) e.args.emplace_back(vector[i]);
    e.twoNullsAfter = vector[argc] == nullptr && (vector == argv.data() || vector[argc + 1] == nullptr);
  }
  return e;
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
