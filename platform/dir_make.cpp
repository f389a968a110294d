#include "platform/dir_make.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/file_open.h"

namespace vesko {

PathKind pathKind(const char* path) {
  const std::string native = nativePath(path);
  struct stat st;
  if (::stat(native.c_str(), &st) != 0) {
    // A dangling link still stands in the way of a new directory.
    return ::lstat(native.c_str(), &st) == 0 ? PathKind::other : PathKind::missing;
  }
  return S_ISDIR(st.st_mode) ? PathKind::directory : PathKind::other;
}

bool makeDirectory(const char* path) { return ::mkdir(nativePath(path).c_str(), 0777) == 0; }

bool removeFile(const char* path) { return ::unlink(nativePath(path).c_str()) == 0; }

std::string currentDirectory() {
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    // Only a buffer too small is worth another try.
    if (errno != ERANGE || buffer.size() >= (size_t{1} << 20)) return "";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

bool isAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

}  // namespace vesko
