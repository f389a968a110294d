/*
 * Resolves the file's folder to an absolute real path, then probes for the marker at each level
 * upward until it is found or the root has been tried.
 */
#include "platform/marked_folder.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "platform/file_open.h"

namespace vesko {

bool insideMarkedFolder(const char* path, const char* marker) {
  const std::string native = nativePath(path);
  const size_t slash = native.rfind('/');
  // A bare name lies in "."; "/a" has its slash at 0, where cutting would leave an empty path.
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : native.substr(0, slash);
  char* real = realpath(dir.c_str(), nullptr);
  if (real == nullptr) return false;
  std::string folder = real;
  std::free(real);
  for (;;) {
    const std::string probe = (folder == "/" ? "" : folder) + "/" + marker;
    struct stat st;
    if (lstat(probe.c_str(), &st) == 0) return true;
    if (folder == "/") return false;
    const size_t up = folder.rfind('/');
    folder = up == 0 || up == std::string::npos ? "/" : folder.substr(0, up);
  }
}

}  // namespace vesko
