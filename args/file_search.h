#pragma once
// File search behind wildcard arguments: one directory, one name pattern,
// every matching entry with the attributes the expansion needs.
#include <string_view>
#include <vector>

#include "platform/dir_search.h"

namespace vesko {

// Searches the directory named by the pattern's prefix (directoryPrefixLength;
// an empty prefix is the current directory) for entries
// whose name matches the rest of the pattern (nameMatchesPattern). A wildcard
// in the prefix matches nothing. "." and ".." never come back, nor a name
// holding a directory separator (on Windows a '\', which such a name could
// not be addressed by; elsewhere a name holds no '/', and a '\' is a
// character of it). An unreadable directory yields nothing. Entries come in
// nameLess order. The directory is closed before this returns.
std::vector<DirEntry> findFiles(std::string_view pattern);

}  // namespace vesko
