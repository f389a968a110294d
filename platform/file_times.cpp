#include "platform/file_times.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>

#include "platform/file_open.h"

namespace vesko {

namespace {
constexpr int64_t kUnixEpochUnits =
    static_cast<int64_t>(kFileTimeUnixEpochSeconds * kFileTimeUnitsPerSecond);
}  // namespace

uint64_t currentFileTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const int64_t units = static_cast<int64_t>(now.tv_sec) * static_cast<int64_t>(kFileTimeUnitsPerSecond) +
                        now.tv_nsec / 100;
  return static_cast<uint64_t>(units + kUnixEpochUnits);
}

bool setAccessAndWriteTime(const char* path, uint64_t fileTime) {
  if (path == nullptr || *path == '\0') return false;
  const std::string native = nativePath(path);
  // Only a regular file is opened at all: opening a device for writing can
  // act on it.
  struct stat st{};
  if (::stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // Read-write access is asked for so that a file the user may not write is
  // passed over. Never created; no blocking on a FIFO, no controlling tty.
  const int fd = ::open(native.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  bool done = false;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const UnixTime u = fileTimeToUnixTime(fileTime);
    timespec t{};
    t.tv_sec = static_cast<time_t>(u.seconds);
    t.tv_nsec = static_cast<long>(u.nanoseconds);
    const timespec times[2] = {t, t};  // access, modification
    done = futimens(fd, times) == 0;
  }
  ::close(fd);
  return done;
}

}  // namespace vesko
