#pragma once
// What the file system tells of a picture's name: whether it is a symbolic
// link, the link's text, and how many hard links the file has.
#include <cstdint>
#include <string>

namespace vesko {

struct LinkFacts {
  bool found = false;         // the name could be looked up
  bool symbolicLink = false;  // the name itself is a symbolic link
  // The link's text (POSIX: readlink's; Windows: the final path of the
  // file it leads to, or "" when that cannot be read); "" for no link.
  std::string target;
  // Hard links of the file the name leads to (links followed); 0 when
  // unknown, for instance for a link that leads nowhere.
  uint32_t hardLinks = 0;
};

// Looks up `path` (after nativePath()) without opening the file for
// reading. A name that cannot be looked up gives found == false.
LinkFacts linkFactsOf(const char* path);

}  // namespace vesko
