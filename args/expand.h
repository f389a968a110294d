#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vesko {

// The argument vector an expansion made: argc texts followed by two null
// entries. It stays valid while this object lives and is not expanded into
// again.
class ExpandedArguments {
 public:
  // Holds a copy of `texts`, one block for them all, and points a vector at
  // them.
  void hold(const std::vector<std::string>& texts);
  char** vector() { return pointers_.data(); }

  // The folders that the wildcard search passed over as the tool's own
  // (expandWildcards), each once, in the order met and in argument form; a
  // run with -v names them.
  std::vector<std::string> passedOver;

  // Per entry of the vector: 1 when a wildcard search found it.
  std::vector<uint8_t> found;

 private:
  std::vector<char> block_;
  std::vector<char*> pointers_;
};

// Replaces the argument count and vector by their expansion: response files
// (@name), wildcards ("**" searching subdirectories) and non-option arguments
// in argument form (toArgumentForm: on Windows '/' turned into '\'). The new
// vector is held by `expanded`; with fewer than two arguments the vector is
// left as it is. Returns 0, or 1 after a fatal failure whose message went to
// `err`. A shortage of memory throws (std::bad_alloc, std::length_error).
int expandArguments(int& argc, char**& argv, ExpandedArguments& expanded, FILE* err = stderr);

}  // namespace vesko
