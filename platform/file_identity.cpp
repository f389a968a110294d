#include "platform/file_identity.h"

#include <sys/stat.h>

#include <string>

#include "platform/file_open.h"

namespace vesko {

namespace {

void fromStat(const struct stat& st, FileIdentity& id) {
  id.size = static_cast<uint64_t>(st.st_size);
  id.writeTimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  id.changeTimeNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  id.device = static_cast<uint64_t>(st.st_dev);
  id.fileNo = static_cast<uint64_t>(st.st_ino);
  id.hasFileNo = true;
}

}  // namespace

bool regularFileIdentity(const char* path, FileIdentity& id) {
  struct stat st{};
  if (::stat(nativePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0)
    return false;
  fromStat(st, id);
  return true;
}

// Accepts any kind of open file, without the S_ISREG test of the lookup by path; on failure `id`
// stays untouched.
bool openFileIdentity(FILE* f, FileIdentity& id) {
  struct stat st{};
  if (!f || fstat(fileno(f), &st) != 0 || st.st_size < 0) return false;
  fromStat(st, id);
  return true;
}

}  // namespace vesko
