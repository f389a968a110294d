#include "platform/dir_search.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/file_open.h"

namespace vesko {

namespace {

unsigned char foldCase(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// '*' and '?' glob with one backtrack point: linear in the name for each star,
// never recursive, so hostile patterns cannot exhaust the stack.
bool globMatch(std::string_view pattern, std::string_view name) {
  size_t p = 0, n = 0;
  size_t starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = ++p;
      starN = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || foldCase(static_cast<unsigned char>(pattern[p])) ==
                                         foldCase(static_cast<unsigned char>(name[n])))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      p = starP;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool lessByName(const DirEntry& a, const DirEntry& b) {
  const std::string_view x = a.name, y = b.name;
  const size_t common = std::min(x.size(), y.size());
  for (size_t i = 0; i < common; ++i) {
    const unsigned char cx = foldCase(static_cast<unsigned char>(x[i]));
    const unsigned char cy = foldCase(static_cast<unsigned char>(y[i]));
    if (cx != cy) return cx < cy;
  }
  if (x.size() != y.size()) return x.size() < y.size();
  return x < y;
}

}  // namespace

bool nameMatchesPattern(std::string_view pattern, std::string_view name) {
  if (globMatch(pattern, name)) return true;
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*")
    return globMatch(pattern.substr(0, pattern.size() - 2), name);
  return false;
}

std::vector<DirEntry> findFiles(std::string_view pattern) {
  std::vector<DirEntry> found;
  const size_t cut = pattern.find_last_of("/\\");
  const std::string_view prefix = cut == std::string_view::npos ? std::string_view() : pattern.substr(0, cut + 1);
  const std::string_view namePattern = pattern.substr(prefix.size());
  if (prefix.find_first_of("*?") != std::string_view::npos) return found;

  const std::string dir = prefix.empty() ? std::string(".") : nativePath(std::string(prefix).c_str());
  DIR* handle = opendir(dir.c_str());
  if (!handle) return found;
  // Only names and the cheap type hints are taken while the directory is
  // open; attributes that need stat() are filled in after it is closed.
  std::vector<unsigned char> types;
  while (const dirent* e = readdir(handle)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == ".." || name.find('\\') != std::string_view::npos) continue;
    if (!nameMatchesPattern(namePattern, name)) continue;
    DirEntry entry;
    entry.name = name;
    entry.isHidden = name.front() == '.';
    found.push_back(std::move(entry));
    types.push_back(e->d_type);
  }
  closedir(handle);

  std::string path = dir;
  if (path.back() != '/') path += '/';
  const size_t base = path.size();
  for (size_t i = 0; i < found.size(); ++i) {
    DirEntry& entry = found[i];
    const unsigned char type = types[i];
    if (type == DT_DIR) {
      entry.isDirectory = true;
    } else if (type == DT_LNK || type == DT_UNKNOWN) {
      path.resize(base);
      path += entry.name;
      struct stat st{};
      if (type == DT_LNK) entry.isLink = true;
      else if (lstat(path.c_str(), &st) == 0) entry.isLink = S_ISLNK(st.st_mode);
      if (entry.isLink) {
        // A dangling link stays a plain entry.
        entry.isDirectory = stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      } else {
        entry.isDirectory = S_ISDIR(st.st_mode);
      }
    }
  }
  std::stable_sort(found.begin(), found.end(), lessByName);
  return found;
}

}  // namespace vesko
