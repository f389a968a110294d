#include <windows.h>

#include "platform/dir_search.h"
#include "platform/file_open.h"

namespace vesko {

std::vector<DirEntry> listDirectory(std::string_view dir, const NameFilter& keep) {
  std::vector<DirEntry> found;
  // Every entry is asked for and the caller's filter decides, so that the
  // names a pattern takes are the same as on other systems (the system's own
  // matching would also match 8.3 short names).
  std::string pattern(dir);
  if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/' && pattern.back() != ':')
    pattern += '\\';
  pattern += '*';
  WIN32_FIND_DATAA data;
  const HANDLE search = FindFirstFileA(pattern.c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return found;
  struct CloseSearch {
    HANDLE h;
    ~CloseSearch() { FindClose(h); }
  } closer{search};
  do {
    const std::string_view name = data.cFileName;
    if (name == "." || name == "..") continue;
    if (!keep(name)) continue;
    DirEntry entry;
    entry.name = std::string(name);
    entry.isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    entry.isHidden = (data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0;
    // A symbolic link or junction: the search reports the link's own
    // attributes, and a link to a directory carries the directory bit.
    entry.isLink = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                   (data.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
                    data.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
    found.push_back(std::move(entry));
  } while (FindNextFileA(search, &data));
  return found;
}

}  // namespace vesko
