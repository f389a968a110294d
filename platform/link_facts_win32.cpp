#include <windows.h>

#include <string>

#include "platform/file_open.h"
#include "platform/link_facts.h"

namespace vesko {

namespace {

// The path the handle's file has, without the "\\?\" prefix (a "\\?\UNC\"
// one becoming "\\"); "" when the system cannot say.
std::string finalPathOf(HANDLE h) {
  std::string path(MAX_PATH, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD n = GetFinalPathNameByHandleA(h, path.data(), static_cast<DWORD>(path.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return "";
    if (n < path.size()) {
      path.resize(n);
      if (path.rfind("\\\\?\\UNC\\", 0) == 0) return "\\\\" + path.substr(8);
      if (path.rfind("\\\\?\\", 0) == 0) return path.substr(4);
      return path;
    }
    path.assign(n + 1, '\0');  // n is the size needed
  }
  return "";
}

}  // namespace

LinkFacts linkFactsOf(const char* path) {
  LinkFacts facts;
  const std::string native = nativePath(path);
  WIN32_FIND_DATAA found{};
  // The directory entry itself: its attributes, and for a reparse point
  // its tag (dwReserved0), without following it.
  const HANDLE search = FindFirstFileA(native.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return facts;
  FindClose(search);
  facts.found = true;
  facts.symbolicLink = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                       found.dwReserved0 == IO_REPARSE_TAG_SYMLINK;
  // Opened for no access at all, links followed: only the file's
  // information is read.
  const HANDLE h = CreateFileA(native.c_str(), 0,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return facts;
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(h, &info)) facts.hardLinks = info.nNumberOfLinks;
  if (facts.symbolicLink) facts.target = finalPathOf(h);
  CloseHandle(h);
  return facts;
}

}  // namespace vesko
