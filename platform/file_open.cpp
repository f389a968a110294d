#include "platform/file_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vesko {

void (*openAfterLookupSeam)(const char* path) = nullptr;

std::string nativePath(const char* path) { return path ? path : ""; }

FILE* openRegularFile(const char* path, const char* mode) {
  const std::string native = nativePath(path);
  // Opening a device can act on it (a tape rewinds, a serial line is
  // raised): anything that is not a regular file is refused before it is
  // opened.
  struct stat st{};
  if (::stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  if (openAfterLookupSeam) openAfterLookupSeam(path);
  // Open without blocking (a FIFO put in the file's place would otherwise
  // wait for a writer), then check what was opened before any byte is read.
  int fd = ::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  FILE* f = fdopen(fd, mode);
  if (!f) ::close(fd);
  return f;
}

bool openRawFile(const char* path, RawFile& file) {
  file = RawFile{};
  const std::string native = nativePath(path);
  // As openRegularFile: looked up before it is opened, opened without
  // blocking and checked again. O_NONBLOCK does not change how a regular
  // file reads, so it stays set.
  struct stat st{};
  if (::stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (openAfterLookupSeam) openAfterLookupSeam(path);
  const int fd = ::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
    ::close(fd);
    return false;
  }
  file.handle = fd;
  file.size = static_cast<uint64_t>(st.st_size);
  return true;
}

size_t readRawFile(RawFile& file, uint8_t* into, size_t bytes, bool& failed) {
  failed = false;
  size_t got = 0;
  while (got < bytes) {
    const ssize_t n = ::read(static_cast<int>(file.handle), into + got, bytes - got);
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      failed = true;
      break;
    }
  }
  return got;
}

void closeRawFile(RawFile& file) {
  if (file.handle >= 0) ::close(static_cast<int>(file.handle));
  file.handle = -1;
}

bool openFileSize(FILE* f, uint64_t& size) {
  struct stat st{};
  if (fstat(fileno(f), &st) != 0 || st.st_size < 0) return false;
  size = static_cast<uint64_t>(st.st_size);
  return true;
}

uint64_t regularFileSize(const char* path) {
  struct stat st{};
  if (::stat(nativePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<uint64_t>(st.st_size);
}

}  // namespace vesko
