// The odd names only POSIX systems can hold: a double quote, a newline and
// a tab, which no batch line can quote, bytes that are not UTF-8, and
// backslashes, which are characters of a POSIX name like any other (the
// listings still write '\' between directories).
#include "e2e/odd_names.h"

namespace vesko::test {

std::vector<OddName> systemOddNames() {
  return {
      {"bytes that are not UTF-8", "\xff\xfe latin\xe9.jpg", "\xff\xfe latin\xe9.jpg", true, ""},
      {"double quote", "say \"cheese\".jpg", "say \"cheese\".jpg", false, "say ?cheese?.jpg"},
      {"newline", "new\nline.jpg", "new\nline.jpg", false, "new?line.jpg"},
      {"tab", "tab\there.jpg", "tab\there.jpg", false, "tab?here.jpg"},
      {"quote and newline in a directory name", "q\"\ndir/x.jpg", "q\"\ndir\\x.jpg", false,
       "q??dir\\x.jpg"},
      {"backslash in a name", "back\\slash.jpg", "back\\slash.jpg", true, ""},
      {"backslash in a directory name", "d\\ir/x.jpg", "d\\ir\\x.jpg", true, ""},
  };
}

std::vector<std::string> systemUnfoundFiles() { return {}; }

}  // namespace vesko::test
