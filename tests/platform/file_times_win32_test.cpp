// Re-dating on Windows: the last-access and last-write times change, the
// creation time does not; a device name, a read-only file and a file that
// another handle may write are passed over.
#include "platform/file_times.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"
#include "support/test_support_win32.h"

namespace vesko {
namespace {

using test::TempDir;
using test::writeFile;

constexpr uint64_t kSecond = kFileTimeUnitsPerSecond;
constexpr uint64_t k1990 = (kFileTimeUnixEpochSeconds + 631152000ull) * kSecond;
constexpr uint64_t k2001 = (kFileTimeUnixEpochSeconds + 1000000000ull) * kSecond;

uint64_t units(const FILETIME& t) { return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

FILETIME fileTime(uint64_t t) {
  FILETIME f;
  f.dwLowDateTime = static_cast<DWORD>(t & 0xFFFFFFFFu);
  f.dwHighDateTime = static_cast<DWORD>(t >> 32);
  return f;
}

struct Times {
  uint64_t creation = 0, access = 0, write = 0;
};

Times timesOf(const std::string& path) {
  Times t;
  const HANDLE h = CreateFileW(test::widePath(path).c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE) << path;
  if (h == INVALID_HANDLE_VALUE) return t;
  FILETIME c, a, w;
  EXPECT_TRUE(GetFileTime(h, &c, &a, &w));
  CloseHandle(h);
  t.creation = units(c);
  t.access = units(a);
  t.write = units(w);
  return t;
}

bool setCreationTime(const std::string& path, uint64_t t) {
  const HANDLE h = CreateFileW(test::widePath(path).c_str(), FILE_WRITE_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const FILETIME c = fileTime(t);
  const bool done = SetFileTime(h, &c, nullptr, nullptr) != 0;
  CloseHandle(h);
  return done;
}

TEST(FileTimes, RedatingLeavesTheCreationTime) {
  TempDir dir;
  writeFile(dir.file("a.jpg"), std::string("x"));
  // The file system must keep a creation time of its own, or this proves
  // nothing: Wine keeps none and reports one made from the other times.
  ASSERT_TRUE(setCreationTime(dir.file("a.jpg"), k1990));
  if (timesOf(dir.file("a.jpg")).creation != k1990)
    GTEST_SKIP() << "the file system keeps no creation time that can be set";
  ASSERT_TRUE(setAccessAndWriteTime(dir.file("a.jpg").c_str(), k2001 + 1234567));
  const Times t = timesOf(dir.file("a.jpg"));
  EXPECT_EQ(t.creation, k1990);
  EXPECT_EQ(t.access, k2001 + 1234567);
  EXPECT_EQ(t.write, k2001 + 1234567);
}

TEST(FileTimes, DeviceNamesAreNotRedated) {
  TempDir dir;
  for (const std::string& path : {std::string("NUL"), std::string("CON"), std::string("COM1"), dir.file("NUL")}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(setAccessAndWriteTime(path.c_str(), k2001));
  }
}

TEST(FileTimes, AReadOnlyFileIsNotRedated) {
  TempDir dir;
  writeFile(dir.file("ro.jpg"), std::string("x"));
  test::setFileStamp(dir.file("ro.jpg"), 631152000);
  ASSERT_TRUE(SetFileAttributesA(dir.file("ro.jpg").c_str(), FILE_ATTRIBUTE_READONLY));
  // The attribute must bar writing here (Wine running as root ignores it).
  const HANDLE probe = CreateFileA(dir.file("ro.jpg").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
    GTEST_SKIP() << "the read-only attribute does not bar writing here";
  }
  EXPECT_FALSE(setAccessAndWriteTime(dir.file("ro.jpg").c_str(), k2001));
  EXPECT_EQ(test::fileStamp(dir.file("ro.jpg")).write.seconds, 631152000);
}

TEST(FileTimes, AFileOthersHoldOpenIsRedatedOnlyIfTheyOnlyRead) {
  // The file is opened for reading and writing while others may only read
  // it: a handle that writes, or that lets no one else write, bars it.
  struct Case {
    const char* name;
    DWORD access, share;
    bool redated;
  };
  const Case cases[] = {
      {"another handle writes", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
      {"another handle reads and lets others only read", GENERIC_READ, FILE_SHARE_READ, false},
      {"another handle reads and lets others write", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeFile(dir.file("a.jpg"), std::string("x"));
    test::setFileStamp(dir.file("a.jpg"), 631152000);
    const HANDLE other =
        CreateFileA(dir.file("a.jpg").c_str(), c.access, c.share, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    EXPECT_EQ(setAccessAndWriteTime(dir.file("a.jpg").c_str(), k2001), c.redated);
    CloseHandle(other);
    EXPECT_EQ(test::fileStamp(dir.file("a.jpg")).write.seconds, c.redated ? 1000000000 : 631152000);
  }
}

}  // namespace
}  // namespace vesko
