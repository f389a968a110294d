#include <windows.h>

#include "platform/file_times.h"

namespace vesko {

namespace {
FILETIME toFileTime(uint64_t t) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(t & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(t >> 32);
  return ft;
}
}  // namespace

uint64_t currentFileTime() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

bool setAccessAndWriteTime(const char* path, uint64_t fileTime) {
  if (path == nullptr || *path == '\0') return false;
  // An existing file, opened for reading and writing while others may only
  // read it; never created. A directory cannot be opened this way.
  const HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool done = false;
  // A device name (NUL, COM1) opens the device: only a disk file is re-dated.
  if (GetFileType(h) == FILE_TYPE_DISK) {
    const FILETIME t = toFileTime(fileTime);
    done = SetFileTime(h, nullptr, &t, &t) != 0;  // creation time unchanged
  }
  CloseHandle(h);
  return done;
}

}  // namespace vesko
