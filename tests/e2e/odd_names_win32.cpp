// Windows holds no name with a double quote, a control character or a
// backslash, and every name is text in the code page (UTF-8 by the
// program's manifest): it adds no odd names of its own.
#include "e2e/odd_names.h"

namespace vesko::test {

std::vector<OddName> systemOddNames() { return {}; }

std::vector<std::string> systemUnfoundFiles() { return {}; }

}  // namespace vesko::test
