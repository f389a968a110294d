/*
 * Lists one directory's entries whose names match a pattern, sorted by name. findFiles splits its
 * pattern into folder and name part and hands both to findFilesIn, which filters names during the
 * read and sorts afterwards.
 */
#include "args/file_search.h"

#include <algorithm>

#include "args/name_pattern.h"
#include "args/own_folder_check.h"
#include "platform/path_split.h"

namespace vesko {

std::vector<DirEntry> findFiles(std::string_view pattern) {
  const std::string_view prefix = pattern.substr(0, directoryPrefixLength(pattern));
  const std::string_view namePattern = pattern.substr(prefix.size());
  if (prefix.find_first_of("*?") != std::string_view::npos) return {};
  return findFilesIn(prefix, namePattern);
}

std::vector<DirEntry> findFilesIn(std::string_view dir, std::string_view namePattern,
                                  bool* ownMarker) {
  if (ownMarker) *ownMarker = false;
  // The names are chosen while the directory is read, before any of their
  // attributes is asked for.
  std::vector<DirEntry> found = listDirectory(dir, [namePattern, ownMarker](std::string_view name) {
    // The marker test comes before the pattern test, so a search for "*.jpg" still sets the flag
    // when the folder holds ".vesko-report".
    if (ownMarker && isOwnMarkerName(name)) *ownMarker = true;
    return std::none_of(name.begin(), name.end(), isDirectorySeparator) &&
           nameMatchesPattern(namePattern, name);
  });
  std::stable_sort(found.begin(), found.end(),
                   [](const DirEntry& a, const DirEntry& b) { return nameLess(a.name, b.name); });
  return found;
}

}  // namespace vesko
