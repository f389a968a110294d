#pragma once
// Test helpers of the Windows build: the wide, length-unlimited form of a
// path for the W functions, and a run of the binary whose output keeps the
// line ends the program's text streams wrote. Used by *_win32 tests only.
#include <string>
#include <vector>

#include "support/test_support.h"

namespace vesko::test {

// The path for the W functions: its bytes read in the code page the
// program's A functions read them in, made absolute, and, on a drive, with
// the prefix \\?\ that lifts the limit of MAX_PATH characters.
std::wstring widePath(const std::string& path);

// Like runVesko, with standard output and error as the program's text
// streams wrote them: every line ended by CR LF.
RunResult runVeskoRaw(const std::vector<std::string>& args, const std::string& cwd);

}  // namespace vesko::test
