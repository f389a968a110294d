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

// The same search in the directory `dir` (a directory prefix, empty for the
// current directory), taken as it stands: a '*', '?' or '[' in it is a
// character of a folder's name, so that a folder the search itself found is
// searched under its own name. When `ownMarker` is given, it is set to
// whether the directory holds an entry named like one of the tool's markers
// (isOwnMarkerName), whatever that entry is; this costs no further system
// call.
std::vector<DirEntry> findFilesIn(std::string_view dir, std::string_view namePattern,
                                  bool* ownMarker = nullptr);

}  // namespace vesko
