#include <windows.h>

#include <vector>

#include "platform/dir_make.h"

namespace vesko {

// The ANSI functions take UTF-8 names: the program's manifest sets that
// code page, as for every other file function here.
bool makeDirectory(const char* path) { return CreateDirectoryA(path, nullptr) != 0; }

std::string currentDirectory() {
  const DWORD needed = GetCurrentDirectoryA(0, nullptr);
  if (needed == 0) return "";
  std::vector<char> buffer(needed + 1);
  const DWORD got = GetCurrentDirectoryA(static_cast<DWORD>(buffer.size()), buffer.data());
  // The sizing call counts the terminating null, a successful copy does not. A result that fills
  // the buffer or more means the directory's path grew between the calls.
  if (got == 0 || got >= buffer.size()) return "";
  return std::string(buffer.data(), got);
}

bool isAbsolutePath(const std::string& path) {
  auto separator = [](char c) { return c == '/' || c == '\\'; };
  if (path.size() >= 2 && separator(path[0]) && separator(path[1])) return true;
  // "C:\x" passes; "C:x" does not, since it depends on the current directory of drive C.
  return path.size() >= 3 && path[1] == ':' && separator(path[2]);
}

}  // namespace vesko
