// Wildcard expansion on Windows: entries with the hidden attribute are
// skipped unless named, whatever their names; system files are found.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "args/expand_test_support.h"
#include "args/wildcard.h"
#include "support/test_support.h"

namespace vesko {
namespace {

using test::filesOf;
using test::InDirectory;
using test::TempDir;
using test::writeFile;
using Texts = std::vector<std::string>;

TEST(WildcardExpansion, HiddenAttributeSkipsEntriesUnlessNamed) {
  TempDir dir;
  for (const char* name : {"v.jpg", "h.jpg", "s.jpg"}) writeFile(dir.file(name), "x");
  ASSERT_TRUE(CreateDirectoryA(dir.file("hid").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA(dir.file("sub").c_str(), nullptr));
  writeFile(dir.file("hid/d.jpg"), "x");
  writeFile(dir.file("sub/e.jpg"), "x");
  ASSERT_TRUE(SetFileAttributesA(dir.file("h.jpg").c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(SetFileAttributesA(dir.file("s.jpg").c_str(), FILE_ATTRIBUTE_SYSTEM));
  ASSERT_TRUE(SetFileAttributesA(dir.file("hid").c_str(), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN));
  InDirectory here(dir.path());
  struct Case {
    const char* pattern;
    Texts files;
  };
  const Case cases[] = {
      {"*.jpg", {"s.jpg", "v.jpg"}},
      {"**.jpg", {"s.jpg", "v.jpg", "sub\\e.jpg"}},
      {"h.jpg", {"h.jpg"}},            // named: passed on
      {"hid/*.jpg", {"hid\\d.jpg"}},  // a hidden directory named in the prefix
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(filesOf({c.pattern}), c.files);
  }
}

}  // namespace
}  // namespace vesko
