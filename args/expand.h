#pragma once
#include <cstdio>

namespace vesko {

// Replaces the argument count and vector by their expansion: response files
// (@name), wildcards ("**" searching subdirectories) and non-option arguments
// in argument form (toArgumentForm: on Windows '/' turned into '\'). The new vector holds argc texts followed by two
// null entries and lives until the process ends. Returns 0, or 1 after a fatal
// failure whose message went to `err`.
int expandArguments(int& argc, char**& argv, FILE* err = stderr);

}  // namespace vesko
