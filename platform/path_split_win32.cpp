#include <windows.h>

#include <string>

#include "platform/path_split.h"

namespace vesko {

const char kDirectorySeparator = '\\';

bool isDirectorySeparator(char c) { return c == '/' || c == '\\'; }

size_t directoryPrefixLength(std::string_view path) {
  // CharNextA needs a terminated string; a NUL inside ends the search as it
  // ends the name for the system.
  const std::string text(path);
  const char* const begin = text.c_str();
  size_t prefix = 0;
  for (const char* p = begin; *p != '\0';) {
    const char* next = CharNextA(p);
    if (next == p) break;
    if (next == p + 1 && (*p == '/' || *p == '\\' || *p == ':')) prefix = static_cast<size_t>(next - begin);
    p = next;
  }
  return prefix;
}

void toArgumentForm(std::string& path) {
  for (char& c : path)
    if (c == '/') c = '\\';
}

std::string listedPath(std::string_view path) { return std::string(path); }

std::string portablePath(std::string_view path) {
  std::string p(path);
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

}  // namespace vesko
