// Whether a file lies inside a folder holding a marker: the folder of the
// file and every folder above it count, ".." is resolved first, and a
// folder that does not exist is no marked folder.
#include "platform/marked_folder.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace vesko {
namespace {

TEST(MarkedFolder, TheFilesFolderAndEveryFolderAboveItCount) {
  test::TempDir dir;
  test::createDirectories(dir.file("q/x/y"));
  test::createDirectories(dir.file("other"));
  test::writeFile(dir.file("q/.mark"), std::string());
  struct Case {
    const char* path;
    bool inside;
  };
  const Case cases[] = {
      {"q/a.jpg", true},
      {"q/x/y/b.jpg", true},
      {"q/x/../x/y/b.jpg", true},
      {"c.jpg", false},
      {"other/c.jpg", false},
      {"q/../other/c.jpg", false},  // the real folder is other/
      {"gone/c.jpg", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(insideMarkedFolder(dir.file(c.path).c_str(), ".mark"), c.inside) << c.path;
  EXPECT_FALSE(insideMarkedFolder(dir.file("q/a.jpg").c_str(), ".other-mark"));
}

}  // namespace
}  // namespace vesko
