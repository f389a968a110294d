#include "platform/dir_search.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

#include "platform/file_open.h"

namespace vesko {

namespace {

struct CloseDirectory {
  void operator()(DIR* handle) const { closedir(handle); }
};

}  // namespace

std::vector<DirEntry> listDirectory(std::string_view dir, const NameFilter& keep) {
  std::vector<DirEntry> found;
  const std::string native = dir.empty() ? std::string(".") : nativePath(std::string(dir).c_str());
  std::unique_ptr<DIR, CloseDirectory> handle(opendir(native.c_str()));
  if (!handle) return found;
  // Only names and the cheap type hints are taken while the directory is
  // open; attributes that need stat() are filled in after it is closed.
  std::vector<unsigned char> types;
  while (const dirent* e = readdir(handle.get())) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (!keep(name)) continue;
    DirEntry entry;
    entry.name = name;
    entry.isHidden = name.front() == '.';
    found.push_back(std::move(entry));
    types.push_back(e->d_type);
  }
  handle.reset();

  std::string path = native;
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
  return found;
}

}  // namespace vesko
