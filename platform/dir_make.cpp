#include "platform/dir_make.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/file_open.h"

namespace vesko {

bool makeDirectory(const char* path) { return ::mkdir(nativePath(path).c_str(), 0777) == 0; }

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
