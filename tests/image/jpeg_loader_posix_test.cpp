// Reading a file whole on POSIX systems: a FIFO is refused, without
// waiting for a writer, and so is anything put in a file's place between
// the look at its type and its opening.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "image/jpeg_loader.h"
#include "platform/file_open.h"
#include "support/test_support.h"

namespace vesko {
namespace {

TEST(ReadFileIntoTest, RefusesAFifo) {
  test::TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("fifo.jpg").c_str(), 0600), 0);
  std::vector<uint8_t> buffer;
  EXPECT_FALSE(readFileInto(dir.file("fifo.jpg").c_str(), buffer));
  EXPECT_TRUE(buffer.empty());
}

// What the seam does to the file once its type has been looked up.
std::function<void(const char*)> gSwap;
void swapFile(const char* path) {
  if (gSwap) gSwap(path);
}

struct SwapReset {
  ~SwapReset() {
    openAfterLookupSeam = nullptr;
    gSwap = nullptr;
  }
};

TEST(OpenRegularFile, WhatIsOpenedIsCheckedAgainAfterTheLookUp) {
  test::TempDir dir;
  const SwapReset reset;
  openAfterLookupSeam = swapFile;
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> replace;  // empty: the file stays
    bool opens;
  };
  const std::vector<Case> cases = {
      {"the file stays", {}, true},
      {"a FIFO in its place",
       [](const std::string& path) {
         std::filesystem::remove(path);
         ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
       },
       false},
      {"a directory in its place",
       [](const std::string& path) {
         std::filesystem::remove(path);
         std::filesystem::create_directory(path);
       },
       false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("list" + std::to_string(n++) + ".txt");
    test::writeFile(path, std::string("a.jpg\n"));
    gSwap = [&](const char* opened) {
      if (c.replace && path == opened) c.replace(path);
    };
    FILE* f = openRegularFile(path.c_str(), "rb");
    EXPECT_EQ(f != nullptr, c.opens);
    if (f) std::fclose(f);
  }
}

}  // namespace
}  // namespace vesko
