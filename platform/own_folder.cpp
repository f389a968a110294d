/*
 * Works on folders through directory descriptors: entries are reached by name relative to an open
 * descriptor, so renaming the folder or putting something else at its path does not redirect later
 * calls. A folder comes from openFolder or openSubfolder and is then passed to the calls that
 * list, read, create or remove. OpenFolder owns its descriptor, with -1 meaning none, and closes
 * it when destroyed or assigned over.
 */
#include "platform/own_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_open.h"

namespace vesko {

namespace {

EntryKind kindOf(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return EntryKind::link;
  if (S_ISDIR(st.st_mode)) return EntryKind::directory;
  if (S_ISREG(st.st_mode)) return EntryKind::file;
  return EntryKind::other;
}

int fdOf(const OpenFolder& folder) { return static_cast<int>(folder.handle); }

// Opens a directory relative to `at` without following a link in its last
// component; -1 for anything but a directory.
int openDirectoryAt(int at, const char* name) {
  return ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// A write may take fewer bytes than asked: if 4 of 10 are taken, the loop goes on with the last 6.
// EINTR means nothing was written yet, so the same piece is tried again.
bool writeAll(int fd, const void* bytes, size_t size) {
  const char* at = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t n = ::write(fd, at, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    at += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

EntryKind entryKindAt(const char* path) {
  struct stat st{};
  if (::lstat(nativePath(path).c_str(), &st) != 0) return EntryKind::missing;
  return kindOf(st);
}

OpenFolder::OpenFolder(OpenFolder&& other) noexcept : handle(other.handle), path(std::move(other.path)) {
  // The source gives up its descriptor; otherwise both destructors would close the same number,
  // which may by then belong to another file.
  other.handle = -1;
}

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept {
  if (this != &other) {
    if (handle != -1) ::close(static_cast<int>(handle));
    handle = other.handle;
    path = std::move(other.path);
    other.handle = -1;
  }
  return *this;
}

OpenFolder::~OpenFolder() {
  if (handle != -1) ::close(static_cast<int>(handle));
}

bool openFolder(const char* path, OpenFolder& folder) {
  folder = OpenFolder();
  const int fd = openDirectoryAt(AT_FDCWD, nativePath(path).c_str());
  if (fd < 0) return false;
  folder.handle = fd;
  folder.path = path;
  return true;
}

bool openSubfolder(const OpenFolder& parent, const char* name, OpenFolder& folder) {
  // Whatever `folder` held is closed before `parent` is used, so the two must be different
  // objects.
  folder = OpenFolder();
  const int fd = openDirectoryAt(fdOf(parent), name);
  if (fd < 0) return false;
  folder.handle = fd;
  folder.path = parent.path + "/" + name;
  return true;
}

bool makeSubfolder(const OpenFolder& parent, const char* name) {
  return ::mkdirat(fdOf(parent), name, 0777) == 0;
}

bool listFolder(const OpenFolder& folder, std::vector<FolderEntry>& entries) {
  entries.clear();
  // A handle of its own, read from the start, so that the folder's handle
  // stays open and the listing can be taken again.
  const int fd = ::openat(fdOf(folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* handle = ::fdopendir(fd);
  // After success the stream owns fd and closedir closes it; on failure it is still ours to close.
  if (handle == nullptr) {
    ::close(fd);
    return false;
  }
  // A null from readdir means either the end or an error, and only errno tells which. It is
  // cleared here and again after each stored entry, since fstatat may have set it.
  errno = 0;
  bool ok = true;
  while (const dirent* e = ::readdir(handle)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    FolderEntry entry;
    entry.name = std::string(name);
    // The type the directory gives saves a look-up; a link is never
    // followed either way.
    struct stat st{};
    switch (e->d_type) {
      case DT_LNK: entry.kind = EntryKind::link; break;
      case DT_DIR: entry.kind = EntryKind::directory; break;
      case DT_REG: entry.kind = EntryKind::file; break;
      case DT_UNKNOWN:
        entry.kind = ::fstatat(fdOf(folder), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0
                         ? kindOf(st)
                         : EntryKind::other;
        break;
      default: entry.kind = EntryKind::other;
    }
    entries.push_back(std::move(entry));
    errno = 0;
  }
  if (errno != 0) ok = false;
  ::closedir(handle);
  return ok;
}

bool readFileIn(const OpenFolder& folder, const char* name, size_t limit, std::string& text) {
  text.clear();
  // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO, which the fstat
  // check then turns away.
  const int fd = ::openat(fdOf(folder), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st{};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
            static_cast<uint64_t>(st.st_size) <= limit;
  char buffer[4096];
  while (ok) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    text.append(buffer, static_cast<size_t>(n));
    // The file can grow after fstat: with a limit of 10 and a size of 8 then, reading 12 bytes
    // still fails.
    ok = text.size() <= limit;
  }
  ::close(fd);
  if (!ok) text.clear();
  return ok;
}

bool writeNewFile(const OpenFolder& folder, const char* name, const void* bytes, size_t size) {
  const int fd = ::openat(fdOf(folder), name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0666);
  if (fd < 0) return false;
  const bool written = writeAll(fd, bytes, size);
  // close comes first in the expression, so the descriptor is released after a failed write too,
  // and an error reported only at close fails the call.
  return ::close(fd) == 0 && written;
}

bool removeFileIn(const OpenFolder& folder, const char* name) {
  return ::unlinkat(fdOf(folder), name, 0) == 0 || errno == ENOENT;
}

}  // namespace vesko
