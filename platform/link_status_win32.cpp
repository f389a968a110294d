#include <windows.h>

#include "platform/file_open.h"
#include "platform/link_status.h"

namespace vesko {

bool isSymbolicLink(const char* path) {
  WIN32_FIND_DATAA data{};
  const HANDLE found = FindFirstFileA(nativePath(path).c_str(), &data);
  if (found == INVALID_HANDLE_VALUE) return false;
  FindClose(found);
  // The reparse tag tells a link from other reparse points (a file kept in
  // the cloud, a deduplicated file), which are files of their own.
  return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (data.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
          data.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
}

}  // namespace vesko
