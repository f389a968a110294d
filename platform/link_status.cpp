/*
 * Reads the name's own mode with lstat, so a dangling link still counts.
 */
#include "platform/link_status.h"

#include <sys/stat.h>

#include "platform/file_open.h"

namespace vesko {

bool isSymbolicLink(const char* path) {
  struct stat st{};
  return ::lstat(nativePath(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace vesko
