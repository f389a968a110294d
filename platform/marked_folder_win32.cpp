#include <windows.h>

#include <string>

#include "platform/file_open.h"
#include "platform/marked_folder.h"
#include "platform/path_split.h"

namespace vesko {

bool insideMarkedFolder(const char* path, const char* marker) {
  // The full path of the file, "." and ".." resolved; its folders are then
  // each prefix that ends before a separator, down to the root ("C:\",
  // "\\server\share\"), which the full path keeps in front.
  const std::string native = nativePath(path);
  const DWORD length = GetFullPathNameA(native.c_str(), 0, nullptr, nullptr);
  if (length == 0) return false;
  std::string full(length, '\0');
  const DWORD written = GetFullPathNameA(native.c_str(), length, full.data(), nullptr);
  if (written == 0 || written >= length) return false;
  full.resize(written);
  size_t root = 0;
  if (full.size() >= 3 && full[1] == ':') {
    root = 3;
  } else if (full.rfind("\\\\", 0) == 0) {
    // "\\server\share\": the root ends after the share's separator.
    const size_t server = full.find('\\', 2);
    const size_t share = server == std::string::npos ? server : full.find('\\', server + 1);
    root = share == std::string::npos ? full.size() : share + 1;
  }
  std::string folder = full.substr(0, directoryPrefixLength(full));
  while (folder.size() >= root && !folder.empty()) {
    if (!isDirectorySeparator(folder.back())) folder += '\\';
    if (GetFileAttributesA((folder + marker).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    if (folder.size() <= root) return false;
    folder.pop_back();
    folder.resize(directoryPrefixLength(folder));
  }
  return false;
}

}  // namespace vesko
