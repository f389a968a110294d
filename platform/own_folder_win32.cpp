#include <windows.h>

#include "platform/own_folder.h"

namespace vesko {

namespace {

// A reparse point that stands for another name (a symbolic link, a
// junction): opening through it would reach somewhere else. Other reparse
// points (a file kept by a cloud service, say) are the file itself.
bool isLink(DWORD attributes, DWORD tag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(tag);
}

// The reparse tag of an open handle; a name surrogate when it cannot be
// read, so that a reparse point of unknown kind is taken for a link.
DWORD tagOf(HANDLE h, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return 0;
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &info, sizeof info))
    return IO_REPARSE_TAG_SYMLINK;
  return info.ReparseTag;
}

std::string inside(const OpenFolder& folder, const char* name) {
  std::string path = folder.path;
  if (!path.empty() && path.back() != '\\' && path.back() != '/' && path.back() != ':')
    path += '\\';
  return path + name;
}

// Opens the directory itself (never what a link at `path` points to) and
// holds it: without FILE_SHARE_DELETE nobody can rename or remove it, nor
// put a link in its place, while it is open.
bool openDirectory(const std::string& path, OpenFolder& folder) {
  folder = OpenFolder();
  const HANDLE h = CreateFileA(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      isLink(info.dwFileAttributes, tagOf(h, info.dwFileAttributes))) {
    CloseHandle(h);
    return false;
  }
  folder.handle = reinterpret_cast<intptr_t>(h);
  folder.path = path;
  return true;
}

EntryKind kindOf(DWORD attributes, DWORD tag) {
  if (isLink(attributes, tag)) return EntryKind::link;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::directory : EntryKind::file;
}

}  // namespace

// The ANSI functions take UTF-8 names: the program's manifest sets that
// code page, as for every other file function here.
EntryKind entryKindAt(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return EntryKind::missing;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return kindOf(attributes, 0);
  // The tag comes with a search for the name itself; a name with wildcard
  // characters is none Windows can hold.
  const std::string_view name(path);
  if (name.find_first_of("*?") != std::string_view::npos) return EntryKind::other;
  WIN32_FIND_DATAA data;
  const HANDLE search = FindFirstFileA(path, &data);
  if (search == INVALID_HANDLE_VALUE) return EntryKind::link;
  FindClose(search);
  return kindOf(data.dwFileAttributes, data.dwReserved0);
}

OpenFolder::OpenFolder(OpenFolder&& other) noexcept : handle(other.handle), path(std::move(other.path)) {
  other.handle = -1;
}

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept {
  if (this != &other) {
    if (handle != -1) CloseHandle(reinterpret_cast<HANDLE>(handle));
    handle = other.handle;
    path = std::move(other.path);
    other.handle = -1;
  }
  return *this;
}

OpenFolder::~OpenFolder() {
  if (handle != -1) CloseHandle(reinterpret_cast<HANDLE>(handle));
}

bool openFolder(const char* path, OpenFolder& folder) { return openDirectory(path, folder); }

bool openSubfolder(const OpenFolder& parent, const char* name, OpenFolder& folder) {
  return openDirectory(inside(parent, name), folder);
}

bool makeSubfolder(const OpenFolder& parent, const char* name) {
  return CreateDirectoryA(inside(parent, name).c_str(), nullptr) != 0;
}

bool listFolder(const OpenFolder& folder, std::vector<FolderEntry>& entries) {
  entries.clear();
  WIN32_FIND_DATAA data;
  const HANDLE search = FindFirstFileA(inside(folder, "*").c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    const std::string_view name = data.cFileName;
    if (name == "." || name == "..") continue;
    entries.push_back({std::string(name), kindOf(data.dwFileAttributes, data.dwReserved0)});
  } while (FindNextFileA(search, &data));
  const bool complete = GetLastError() == ERROR_NO_MORE_FILES;
  FindClose(search);
  return complete;
}

bool readFileIn(const OpenFolder& folder, const char* name, size_t limit, std::string& text) {
  text.clear();
  const HANDLE h = CreateFileA(inside(folder, name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  bool ok = GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
            (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
            !isLink(info.dwFileAttributes, tagOf(h, info.dwFileAttributes)) &&
            ((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow) <= limit;
  char buffer[4096];
  while (ok) {
    DWORD got = 0;
    if (!ReadFile(h, buffer, sizeof buffer, &got, nullptr)) ok = false;
    if (!ok || got == 0) break;
    text.append(buffer, got);
    ok = text.size() <= limit;
  }
  CloseHandle(h);
  if (!ok) text.clear();
  return ok;
}

bool writeNewFile(const OpenFolder& folder, const char* name, const void* bytes, size_t size) {
  // CREATE_NEW fails on any name that stands already; with
  // FILE_FLAG_OPEN_REPARSE_POINT a link is such a name even when it points
  // nowhere, instead of the place it names being made.
  const HANDLE h = CreateFileA(inside(folder, name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const char* at = static_cast<const char*>(bytes);
  bool written = true;
  while (written && size > 0) {
    const DWORD piece = size > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(size);
    DWORD put = 0;
    written = WriteFile(h, at, piece, &put, nullptr) && put == piece;
    at += put;
    size -= put;
  }
  return CloseHandle(h) != 0 && written;
}

bool removeFileIn(const OpenFolder& folder, const char* name) {
  // DeleteFile removes a link to a file itself; a link to a directory is a
  // directory to it and stays.
  if (DeleteFileA(inside(folder, name).c_str())) return true;
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

}  // namespace vesko
