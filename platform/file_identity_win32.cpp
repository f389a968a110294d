#include <io.h>
#include <windows.h>

#include <string>

#include "platform/file_identity.h"
#include "platform/file_open.h"

namespace vesko {

namespace {

// File times count 100-ns units from 1601; the identity counts nanoseconds
// from 1970.
int64_t unixNanoseconds(int64_t units) { return (units - 116444736000000000LL) * 100; }

int64_t unixNanoseconds(const FILETIME& t) {
  return unixNanoseconds(
      static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime));
}

bool fromHandle(HANDLE h, FileIdentity& id) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return false;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  id.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  id.writeTimeNs = unixNanoseconds(info.ftLastWriteTime);
  id.device = info.dwVolumeSerialNumber;
  id.fileNo = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  id.hasFileNo = id.fileNo != 0;
  // The change time comes from the same handle; a file system that keeps
  // none gives 0, and so does a system that cannot say.
  FILE_BASIC_INFO basic{};
  id.changeTimeNs = GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) &&
                            basic.ChangeTime.QuadPart != 0
                        ? unixNanoseconds(basic.ChangeTime.QuadPart)
                        : 0;
  return true;
}

}  // namespace

bool regularFileIdentity(const char* path, FileIdentity& id) {
  const std::string native = nativePath(path);
  // Opened for no access at all: only the attributes are read, and a file
  // that others hold open for writing can still be looked at.
  const HANDLE h = CreateFileA(native.c_str(), 0,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = GetFileType(h) == FILE_TYPE_DISK && fromHandle(h, id);
  CloseHandle(h);
  return ok;
}

bool openFileIdentity(FILE* f, FileIdentity& id) {
  if (!f) return false;
  const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
  return h != INVALID_HANDLE_VALUE && fromHandle(h, id);
}

}  // namespace vesko
