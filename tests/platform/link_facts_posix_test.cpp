// A symbolic link is told from the file it names, a hard link is not one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/link_facts.h"
#include "support/test_support.h"

namespace vesko {
namespace {

// Builds real names with link() and symlink() in a temporary folder, then asks linkFactsOf about
// each one.
TEST(LinkFactsPosix, OnlyANameThatIsASymbolicLinkIsOne) {
  test::TempDir dir;
  test::writeFile(dir.file("a.jpg"), std::string("xyz"));
  test::createDirectories(dir.file("folder"));
  ASSERT_EQ(::link(dir.file("a.jpg").c_str(), dir.file("hard.jpg").c_str()), 0);
  // A relative target is resolved from the link's own folder, so the working directory doesn't
  // matter.
  ASSERT_EQ(::symlink("a.jpg", dir.file("soft.jpg").c_str()), 0);
  ASSERT_EQ(::symlink("gone.jpg", dir.file("dangling.jpg").c_str()), 0);
  ASSERT_EQ(::symlink("folder", dir.file("folder-link").c_str()), 0);
  const struct {
    const char* name;
    // The trailing slash in "folder-link/" makes the lookup follow the link to the folder, hence
    // false; a missing name is also false.
    bool link;
  } cases[] = {
      {"a.jpg", false},       {"hard.jpg", false},   {"soft.jpg", true},
      {"dangling.jpg", true}, {"folder-link", true}, {"folder-link/", false},
      {"folder", false},      {"missing.jpg", false},
  };
  for (const auto& c : cases) EXPECT_EQ(linkFactsOf(dir.file(c.name).c_str()).symbolicLink, c.link) << c.name;
}

}  // namespace
}  // namespace vesko
