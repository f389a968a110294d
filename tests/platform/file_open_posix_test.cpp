// Opening files on POSIX systems: a '\' is part of a name, links are followed, and
// FIFOs and devices are never opened, not even for a moment.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/file_open.h"
#include "platform/file_open_cases.h"
#include "platform/file_times.h"
#include "support/test_support.h"

namespace vesko {
namespace {

using test::TempDir;

TEST(NativePath, BackslashesStayCharactersOfTheName) {
  EXPECT_EQ(nativePath("a\\b/c\\d.jpg"), "a\\b/c\\d.jpg");
  EXPECT_EQ(nativePath(""), "");
  EXPECT_EQ(nativePath(nullptr), "");
}

TEST(OpenRegularFile, FollowsLinksRefusesFifosAndDevices) {
  TempDir dir;
  test::writeFile(dir.file("a.jpg"), std::string("abc"));
  std::filesystem::create_symlink(dir.file("a.jpg"), dir.file("link.jpg"));
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
  test::expectOpens({
      {"link to a regular file", dir.file("link.jpg"), true},
      {"fifo (must not block)", dir.file("fifo"), false},
      {"character device", "/dev/null", false},
  });
}

// Counts the open events that inotify reports for one path.
class OpenWatch {
 public:
  explicit OpenWatch(const std::string& path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0) inotify_add_watch(fd_, path.c_str(), IN_OPEN);
  }
  ~OpenWatch() {
    if (fd_ >= 0) close(fd_);
  }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;
  bool usable() const { return fd_ >= 0; }
  int opens() {
    alignas(inotify_event) char buf[4096];
    int n = 0;
    for (ssize_t got; (got = read(fd_, buf, sizeof buf)) > 0;)
      for (char* p = buf; p < buf + got; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
        if (reinterpret_cast<inotify_event*>(p)->mask & IN_OPEN) ++n;
    return n;
  }

 private:
  int fd_;
};

TEST(OpenRegularFile, NonRegularFileIsNeverOpened) {
  // Opening a device can act on it; the FIFO stands in for one here, since
  // its opening can be observed.
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
  test::writeFile(dir.file("a.jpg"), std::string("x"));
  OpenWatch fifo(dir.file("fifo"));
  OpenWatch regular(dir.file("a.jpg"));
  if (!fifo.usable() || !regular.usable()) GTEST_SKIP() << "inotify not available";

  // The watch must see a regular file's opening, or it proves nothing.
  FILE* f = openRegularFile(dir.file("a.jpg").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  if (regular.opens() != 1) GTEST_SKIP() << "inotify reports no opening on this file system";

  EXPECT_EQ(openRegularFile(dir.file("fifo").c_str(), "rb"), nullptr);
  EXPECT_FALSE(setAccessAndWriteTime(dir.file("fifo").c_str(), 0));
  EXPECT_EQ(fifo.opens(), 0);
}

}  // namespace
}  // namespace vesko
