#pragma once
// Directory search behind wildcard arguments: one directory, one name pattern,
// every matching entry with the attributes the expansion needs.
#include <string>
#include <string_view>
#include <vector>

namespace vesko {

struct DirEntry {
  std::string name;          // the entry's name, without any directory
  bool isDirectory = false;  // after following a symbolic link
  bool isHidden = false;     // name begins with '.'
  bool isLink = false;       // the entry itself is a symbolic link
};

// True when a file name matches a name pattern: '*' stands for any run of
// characters, '?' for exactly one; ASCII letters match regardless of case.
// A pattern ending in ".*" also matches the name without that dot and
// extension, so "*.*" matches every name, also one without a dot. Pure: no
// file system access.
bool nameMatchesPattern(std::string_view pattern, std::string_view name);

// Searches the directory named by the pattern's prefix (up to and including
// its last '/' or '\'; an empty prefix is the current directory) for entries
// whose name matches the rest of the pattern. A wildcard in the prefix
// matches nothing. "." and ".." never come back, nor a name holding '\'
// (paths use '\' as a separator, so such a name cannot be addressed). An
// unreadable directory yields nothing. Entries come sorted by name compared
// case-insensitively, then byte-wise. The directory is closed before this
// returns.
std::vector<DirEntry> findFiles(std::string_view pattern);

}  // namespace vesko
