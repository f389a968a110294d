/*
 * Treats paths as plain bytes with '/' as the one separator, so that only listedPath has anything
 * to rewrite.
 */
#include "platform/path_split.h"

namespace vesko {

const char kDirectorySeparator = '/';

bool isDirectorySeparator(char c) { return c == '/'; }

size_t directoryPrefixLength(std::string_view path) {
  // In "a/b.jpg" the last '/' is at 1, so the prefix is 2 long.
  const size_t last = path.rfind('/');
  return last == std::string_view::npos ? 0 : last + 1;
}

void toArgumentForm(std::string&) {}

std::string listedPath(std::string_view path) {
  std::string shown(path);
  for (char& c : shown)
    if (c == '/') c = '\\';
  return shown;
}

std::string portablePath(std::string_view path) { return std::string(path); }

}  // namespace vesko
