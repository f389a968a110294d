#include "platform/dir_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <memory>

#include "platform/file_open.h"

namespace vesko {

namespace {

struct CloseDirectory {
  void operator()(DIR* handle) const { closedir(handle); }
};

// Opens a directory whose path is longer than the system takes in one call:
// one piece of whole components at a time, each opened relative to the
// last. A negative value when some piece cannot be opened.
int openLongDirectory(const std::string& path) {
  constexpr size_t kPiece = 1024;
  int fd = AT_FDCWD;
  size_t at = 0;
  while (at < path.size()) {
    // A piece after the first is opened relative to the last; the '/'s of a
    // doubled separator at its start would make it name a path from the root.
    if (fd != AT_FDCWD && path[at] == '/') {
      ++at;
      continue;
    }
    size_t end = path.size();
    if (end - at > kPiece) {
      // The last '/' within the piece; a root '/' alone is a piece too.
      const size_t slash = path.rfind('/', at + kPiece);
      if (slash == std::string::npos || slash < at) {
        if (fd != AT_FDCWD) ::close(fd);
        return -1;  // one component longer than a piece: no name is that long
      }
      end = slash + 1;
    }
    const std::string piece = path.substr(at, end - at);
    const int next = ::openat(fd, piece.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd != AT_FDCWD) ::close(fd);
    if (next < 0) return -1;
    fd = next;
    at = end;
  }
  return fd == AT_FDCWD ? -1 : fd;
}

// The directory's stream, and a handle of the directory for looking up its
// entries' attributes once the stream is closed (-1 where the path serves).
std::unique_ptr<DIR, CloseDirectory> openDirectory(const std::string& path, int& lookupFd) {
  lookupFd = -1;
  std::unique_ptr<DIR, CloseDirectory> handle(opendir(path.c_str()));
  if (handle || errno != ENAMETOOLONG) return handle;
  const int fd = openLongDirectory(path);
  if (fd < 0) return handle;
  lookupFd = ::dup(fd);
  handle.reset(fdopendir(fd));
  if (!handle) {
    ::close(fd);
    if (lookupFd >= 0) ::close(lookupFd);
    lookupFd = -1;
  }
  return handle;
}

}  // namespace

std::vector<DirEntry> listDirectory(std::string_view dir, const NameFilter& keep) {
  std::vector<DirEntry> found;
  const std::string native = dir.empty() ? std::string(".") : nativePath(std::string(dir).c_str());
  // A directory deeper than the system's path limit is opened piece by
  // piece and its entries looked up relative to it.
  int lookupFd = -1;
  std::unique_ptr<DIR, CloseDirectory> handle = openDirectory(native, lookupFd);
  if (!handle) return found;
  struct CloseFd {
    int fd;
    ~CloseFd() {
      if (fd >= 0) ::close(fd);
    }
  } const closeLookup{lookupFd};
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

  std::string path = lookupFd >= 0 ? std::string() : native;
  if (!path.empty() && path.back() != '/') path += '/';
  const size_t base = path.size();
  const int at = lookupFd >= 0 ? lookupFd : AT_FDCWD;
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
      else if (fstatat(at, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) entry.isLink = S_ISLNK(st.st_mode);
      if (entry.isLink) {
        // A dangling link stays a plain entry.
        entry.isDirectory = fstatat(at, path.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
      } else {
        entry.isDirectory = S_ISDIR(st.st_mode);
      }
    }
  }
  return found;
}

}  // namespace vesko
