#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>

#include "platform/file_open.h"

namespace vesko {

void (*openAfterLookupSeam)(const char* path) = nullptr;

// Windows takes '\' and '/' alike.
std::string nativePath(const char* path) { return path ? path : ""; }

FILE* openRegularFile(const char* path, const char* mode) {
  if (path == nullptr) return nullptr;
  // Opening a device can act on it (a serial line is raised, the console is
  // taken): only what the file system holds as a file is opened.
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return nullptr;
  if (openAfterLookupSeam) openAfterLookupSeam(path);
  const HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  // A name such as NUL or COM1 opens a device whatever its directory:
  // nothing but a disk file is read.
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    return nullptr;
  }
  const bool text = mode != nullptr && std::string_view(mode).find('t') != std::string_view::npos;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | (text ? _O_TEXT : _O_BINARY));
  if (fd < 0) {
    CloseHandle(h);
    return nullptr;
  }
  FILE* f = _fdopen(fd, mode);
  if (!f) _close(fd);  // closes the handle too
  return f;
}

bool openRawFile(const char* path, RawFile& file) {
  file = RawFile{};
  if (path == nullptr) return false;
  // As openRegularFile: only what the file system holds as a file.
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return false;
  if (openAfterLookupSeam) openAfterLookupSeam(path);
  const HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER bytes;
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileSizeEx(h, &bytes) || bytes.QuadPart < 0) {
    CloseHandle(h);
    return false;
  }
  file.handle = reinterpret_cast<intptr_t>(h);
  file.size = static_cast<uint64_t>(bytes.QuadPart);
  return true;
}

size_t readRawFile(RawFile& file, uint8_t* into, size_t bytes, bool& failed) {
  failed = false;
  const HANDLE h = reinterpret_cast<HANDLE>(file.handle);
  size_t got = 0;
  while (got < bytes) {
    const DWORD ask = static_cast<DWORD>(std::min<size_t>(bytes - got, DWORD{1} << 30));
    DWORD n = 0;
    if (!ReadFile(h, into + got, ask, &n, nullptr)) {
      failed = true;
      break;
    }
    if (n == 0) break;
    got += n;
  }
  return got;
}

void closeRawFile(RawFile& file) {
  if (file.handle != -1) CloseHandle(reinterpret_cast<HANDLE>(file.handle));
  file.handle = -1;
}

bool openFileSize(FILE* f, uint64_t& size) {
  const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
  LARGE_INTEGER bytes;
  if (h == INVALID_HANDLE_VALUE || !GetFileSizeEx(h, &bytes) || bytes.QuadPart < 0) return false;
  size = static_cast<uint64_t>(bytes.QuadPart);
  return true;
}

uint64_t regularFileSize(const char* path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (path == nullptr || !GetFileAttributesExA(path, GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return 0;
  return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

}  // namespace vesko
