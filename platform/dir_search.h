#pragma once
// Directory listing: the entries of one directory, each with the attributes
// the wildcard expansion needs, as the operating system reports them. Which
// names match a pattern, which are refused and in what order they come is
// decided by the caller (args/file_search.h).
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vesko {

struct DirEntry {
  std::string name;          // the entry's name, without any directory
  bool isDirectory = false;  // after following a symbolic link
  // The system's hidden attribute. POSIX has none; its convention stands in
  // for it: the name begins with '.'.
  bool isHidden = false;
  bool isLink = false;  // the entry itself is a symbolic link
};

// Decides from an entry's name alone whether the entry is wanted.
using NameFilter = std::function<bool(std::string_view name)>;

// Lists the directory `dir`, a path in argument form (as nativePath() takes
// it), with or without a
// trailing separator; an empty path is the current directory. Every entry but
// "." and ".." is offered to `keep`, and the ones it accepts come back, in the
// order the system reads them. `keep` sees each name before any attribute
// beyond the directory's own type hint is read, so a refused entry costs no
// further system call. A missing or unreadable directory yields nothing. The
// directory is closed before this returns, also when `keep` throws, and
// before any attribute is read.
std::vector<DirEntry> listDirectory(std::string_view dir, const NameFilter& keep);

}  // namespace vesko
