#pragma once
// File search behind wildcard arguments: one directory, one name pattern,
// every matching entry with the attributes the expansion needs.
#include <string_view>
#include <vector>

#include "platform/dir_search.h"

namespace vesko {

// Searches the directory named by the pattern's prefix (up to and including
// its last '/' or '\'; an empty prefix is the current directory) for entries
// whose name matches the rest of the pattern (nameMatchesPattern). A wildcard
// in the prefix matches nothing. "." and ".." never come back, nor a name
// holding '\' (paths use '\' as a separator, so such a name cannot be
// addressed). An unreadable directory yields nothing. Entries come in
// nameLess order. The directory is closed before this returns.
std::vector<DirEntry> findFiles(std::string_view pattern);

}  // namespace vesko
