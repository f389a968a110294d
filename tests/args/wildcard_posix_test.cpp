// Wildcard expansion where only POSIX systems can set the scene: names
// hidden by a leading '.', symbolic link loops, a directory another user
// cannot read, and a tree deeper than any path.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "args/deep_tree_posix.h"
#include "args/expand_test_support.h"
#include "args/wildcard.h"
#include "support/test_support.h"
#include "support/test_support_posix.h"

namespace vesko {
namespace {

namespace fs = std::filesystem;
using test::filesOf;
using test::InDirectory;
using test::TempDir;
using test::writeFile;
using Texts = std::vector<std::string>;

TEST(WildcardExpansion, HiddenEntriesSkippedUnlessNamed) {
  TempDir dir;
  writeFile(dir.file("v.jpg"), "x");
  writeFile(dir.file(".h.jpg"), "x");
  fs::create_directory(dir.file(".hid"));
  writeFile(dir.file(".hid/d.jpg"), "x");
  InDirectory here(dir.path());
  struct Case {
    const char* pattern;
    Texts files;
  };
  const Case cases[] = {
      {"*.jpg", {"v.jpg"}},
      {"**.jpg", {"v.jpg"}},
      {".h.jpg", {".h.jpg"}},         // named: passed on
      {".hid/*.jpg", {".hid/d.jpg"}},  // a hidden directory named in the prefix
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(filesOf({c.pattern}), c.files);
  }
}

// "**" goes into a folder under its own name: a '*', '?' or '\' in it is
// a character of the name. A pattern whose own folder holds a wildcard
// still matches nothing.
TEST(WildcardExpansion, FoldersNamedWithWildcardCharactersAreSearched) {
  TempDir dir;
  for (const char* p : {"q?d/a.jpg", "s*d/b.jpg", "q?d/s*d/c.jpg", "*/d.jpg", "b\\s/e.jpg"}) {
    fs::create_directories(fs::path(dir.file(p)).parent_path());
    writeFile(dir.file(p), "x");
  }
  InDirectory here(dir.path());
  EXPECT_EQ(filesOf({"**.jpg"}),
            (Texts{"*/d.jpg", "b\\s/e.jpg", "q?d/a.jpg", "q?d/s*d/c.jpg", "s*d/b.jpg"}));
  EXPECT_EQ(filesOf({"**/c.jpg"}), (Texts{"q?d/s*d/c.jpg"}));
  EXPECT_EQ(filesOf({"q?d/*.jpg"}), Texts{});
}

TEST(WildcardExpansion, LinkLoopFindsEveryRealFileOnce) {
  TempDir dir;
  fs::create_directories(dir.file("a/b"));
  writeFile(dir.file("top.jpg"), "x");
  writeFile(dir.file("a/one.jpg"), "x");
  writeFile(dir.file("a/b/two.jpg"), "x");
  fs::create_directory_symlink("..", dir.file("a/b/up"));
  fs::create_directory_symlink(dir.path(), dir.file("a/root"));
  fs::create_directory_symlink("self", dir.file("self"));  // points at itself
  InDirectory here(dir.path());
  EXPECT_EQ(filesOf({"**.jpg"}), (Texts{"top.jpg", "a/one.jpg", "a/b/two.jpg"}));
}

TEST(WildcardExpansion, UnreadableDirectoryIsPassedOver) {
  TempDir dir;
  for (const char* p : {"a/x.jpg", "closed/y.jpg", "z/w.jpg"}) {
    fs::create_directories(fs::path(dir.file(p)).parent_path());
    writeFile(dir.file(p), "x");
  }
  test::giveTreeToUnprivilegedUser(dir.path());
  if (!test::unprivilegedCanReach(dir.path()))
    GTEST_SKIP() << "the temporary directory is out of an unprivileged user's reach";
  ASSERT_EQ(chmod(dir.file("closed").c_str(), 0), 0);
  // Without root's rights, so that the permissions apply.
  const std::string found = test::inChildProcess([&] {
    test::dropRootRights();
    InDirectory here(dir.path());
    std::string joined = "searched:";
    for (const std::string& f : filesOf({"**.jpg"})) joined += " " + f;
    return joined;
  });
  EXPECT_EQ(found, "searched: a/x.jpg z/w.jpg");
}

// The files of a tree of directories all called `name`, one f.jpg in each:
// outermost first, each level once.
void expectEveryLevelOnce(const Texts& files, const std::string& name) {
  std::string expected;
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(i);
    expected += name + "/";
    EXPECT_EQ(files[i], expected + "f.jpg");
  }
}

TEST(WildcardExpansion, TreeDeeperThanThePathLimit) {
  TempDir dir;
  const std::string name(200, 'd');
  test::DeepTree tree(dir.path(), 50, name, "x");  // about 10 000 characters deep
  ASSERT_EQ(tree.depth(), 50);
  InDirectory here(dir.path());
  const Texts files = filesOf({"**.jpg"});
  ASSERT_GE(files.size(), 5u);
  ASSERT_LT(files.size(), 50u);
  expectEveryLevelOnce(files, name);
  for (const std::string& f : files) EXPECT_LE(f.size(), kPathBuffer - 1) << f;
}

// Deeper than the system opens a path in one call (PATH_MAX, 4096 bytes on
// Linux) but within the expansion's own 8191: every level is searched and
// every file listed, so that a file that cannot be opened gets its load
// error line instead of being left out.
TEST(WildcardExpansion, TreeDeeperThanTheSystemsPathLimitIsListedWhole) {
  TempDir dir;
  const std::string name(200, 'e');
  test::DeepTree tree(dir.path(), 30, name, "x");  // about 6 000 characters deep
  ASSERT_EQ(tree.depth(), 30);
  InDirectory here(dir.path());
  const Texts files = filesOf({"**.jpg"});
  ASSERT_EQ(files.size(), 30u);
  expectEveryLevelOnce(files, name);
}

}  // namespace
}  // namespace vesko
