/*
 * Checks how file arguments are classed by their wildcards and how patterns are replaced by the
 * paths they find. The expansion tests build real files in a temporary directory, enter it when
 * their patterns are relative, and compare the result of filesOf with a whole list, so the order
 * of the paths counts as much as the paths. Expected paths written with '\' pass through
 * test::keptPaths before the comparison. The files hold just "x", since only their names matter
 * here.
 */
#include "args/wildcard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "args/expand_test_support.h"
#include "support/test_support.h"

namespace vesko {
namespace {

namespace fs = std::filesystem;
using test::filesOf;
using test::InDirectory;
using test::TempDir;
using test::writeFile;
using Texts = std::vector<std::string>;

std::string backslashed(std::string s) {
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

TEST(ClassifyPattern, Classes) {
  struct Case {
    const char* text;
    int cls;
  };
  // Class 0 has no wildcard, 1 has a '*' or '?', and 2 has two adjacent stars anywhere. So "* *"
  // stays 1, its stars being apart, while "?**" is 2 although a '?' comes first.
  const Case cases[] = {
      {"a.jpg", 0}, {"", 0},        {"*.jpg", 1},   {"a?.jpg", 1},
      {"* *", 1},   {"**.jpg", 2},  {"s/**/x", 2},  {"?**", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(classifyPattern(c.text), c.cls);
  }
}

class ExampleTree : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(dir.file("a.jpg"), "x");
    writeFile(dir.file("b.jpg"), "x");
    fs::create_directory(dir.file("s"));
    writeFile(dir.file("s/c.jpg"), "x");
  }
  // googletest constructs the fixture anew for each test, so no test sees files left by another.
  TempDir dir;
};

TEST_F(ExampleTree, RelativePatterns) {
  struct Case {
    const char* pattern;
    Texts files;
  };
  const Case cases[] = {
      {"*.jpg", {"a.jpg", "b.jpg"}},
      {"**\\*.jpg", {"a.jpg", "b.jpg", "s\\c.jpg"}},
      {"**/*.jpg", {"a.jpg", "b.jpg", "s\\c.jpg"}},
      {"**.jpg", {"a.jpg", "b.jpg", "s\\c.jpg"}},
      {"s/*.jpg", {"s\\c.jpg"}},
      {"s\\*.jpg", {"s\\c.jpg"}},
      {"s/**.jpg", {"s\\c.jpg"}},
      {"?.jpg", {"a.jpg", "b.jpg"}},
      {"*.png", {}},
      {"*", {"a.jpg", "b.jpg"}},  // the directory s is not a file argument
  };
  // Relative patterns are looked up from the current directory, so it must be entered before the
  // first filesOf call.
  InDirectory here(dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(filesOf({test::keptPath(c.pattern)}), test::keptPaths(c.files));
  }
}

TEST_F(ExampleTree, AbsolutePatterns) {
  const std::string root = backslashed(dir.path());
  struct Case {
    // Names the case in a failure trace, as the pattern itself holds a temporary path.
    const char* name;
    std::string pattern;
    Texts files;
  };
  const Case cases[] = {
      {"plain", dir.path() + "/*.jpg", {root + "\\a.jpg", root + "\\b.jpg"}},
      {"backslashes", root + "\\*.jpg", {root + "\\a.jpg", root + "\\b.jpg"}},
      {"collapsed stars", dir.path() + "/**.jpg", {root + "\\a.jpg", root + "\\b.jpg", root + "\\s\\c.jpg"}},
      {"subdirectory", dir.path() + "/s/*.jpg", {root + "\\s\\c.jpg"}},
      // Only a leading "**/" means "every subdirectory"; elsewhere it becomes
      // a wildcard in a directory component, which matches nothing.
      {"inner stars-slash", dir.path() + "/**/*.jpg", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(filesOf({test::keptPath(c.pattern)}), test::keptPaths(c.files));
  }
}

TEST_F(ExampleTree, MatchesTakeThePlaceOfThePattern) {
  InDirectory here(dir.path());
  // Results follow the order of the arguments, so s\c.jpg stands before a.jpg. A pattern without
  // matches vanishes, but missing.jpg has no wildcard and stays though no such file exists.
  EXPECT_EQ(filesOf({"first.jpg", "s/*.jpg", "-v", "*.png", "missing.jpg", "*.jpg"}),
            test::keptPaths(Texts{"first.jpg", "s\\c.jpg", "-v", "missing.jpg", "a.jpg", "b.jpg"}));
}

TEST(WildcardExpansion, DepthFirstAfterEachDirectorysOwnFiles) {
  TempDir dir;
  for (const char* p : {"z.jpg", "A/y.jpg", "A/B/x.jpg", "A/c/w.jpg", "b/v.jpg", "nodot/u.jpg"}) {
    fs::create_directories(fs::path(dir.file(p)).parent_path());
    writeFile(dir.file(p), "x");
  }
  InDirectory here(dir.path());
  // z.jpg comes first because a directory's own files precede its subfolders; for the same reason
  // A\y.jpg precedes A\B\x.jpg.
  EXPECT_EQ(filesOf({"**.jpg"}),
            test::keptPaths(Texts{"z.jpg", "A\\y.jpg", "A\\B\\x.jpg", "A\\c\\w.jpg", "b\\v.jpg", "nodot\\u.jpg"}));
}

TEST(WildcardExpansion, UpperCaseExtensionsAreFound) {
  TempDir dir;
  fs::create_directory(dir.file("DCIM"));
  writeFile(dir.file("IMG_0001.JPG"), "x");
  writeFile(dir.file("DCIM/IMG_0002.Jpg"), "x");
  InDirectory here(dir.path());
  // The pattern's lower-case ".jpg" matches any case, and the paths keep the case of the names on
  // disk.
  EXPECT_EQ(filesOf({"**.jpg"}), test::keptPaths(Texts{"IMG_0001.JPG", "DCIM\\IMG_0002.Jpg"}));
}

TEST(WildcardExpansion, FoundPathNeverBecomesAnOption) {
  TempDir dir;
  for (const char* p : {"-t.jpg", "s/-x.jpg", "-M/x/a.jpg", "--/b.jpg"}) {
    fs::create_directories(fs::path(dir.file(p)).parent_path());
    writeFile(dir.file(p), "x");
  }
  writeFile(dir.file("list.txt"), "**.jpg\n");
  InDirectory here(dir.path());
  // Only a path that itself begins with '-' gets ".\" in front; s\-x.jpg begins with 's' and needs
  // none.
  const Texts everything = {".\\-t.jpg", ".\\--\\b.jpg", ".\\-M\\x\\a.jpg", "s\\-x.jpg"};
  struct Case {
    std::vector<const char*> args;
    Texts files;
  };
  const Case cases[] = {
      {{"*.jpg"}, {".\\-t.jpg"}},
      {{"**.jpg"}, everything},
      {{"@list.txt"}, everything},  // a response file's pattern
      {{"s/*.jpg"}, {"s\\-x.jpg"}},
      {{"-t.jpg"}, {"-t.jpg"}},  // written on the command line: an option
      // After "--" a pattern may begin with '-'; what it finds is written
      // the same way.
      {{"--", "-M/x/*.jpg"}, {"--", ".\\-M\\x\\a.jpg"}},
      {{"--ref=**.jpg"},
       {"--ref=.\\-t.jpg", "--ref=.\\--\\b.jpg", "--ref=.\\-M\\x\\a.jpg", "--ref=s\\-x.jpg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    Texts args;
    for (const char* a : c.args) args.push_back(test::keptPath(a));
    EXPECT_EQ(filesOf(args), test::keptPaths(c.files));
  }
}

// A folder's name is taken as it stands when "**" goes into it; a '[' is
// no wildcard either (Windows names may hold it, not '*' or '?').
TEST(WildcardExpansion, FolderNamesWithBracketsAreSearched) {
  TempDir dir;
  for (const char* p : {"[b]/e.jpg", "[b]/[c/f.jpg", "b/g.jpg"}) {
    fs::create_directories(fs::path(dir.file(p)).parent_path());
    writeFile(dir.file(p), "x");
  }
  InDirectory here(dir.path());
  EXPECT_EQ(filesOf({"**.jpg"}), test::keptPaths(Texts{"[b]\\e.jpg", "[b]\\[c\\f.jpg", "b\\g.jpg"}));
  // Read as a character class, "[b]" would lead to folder b and find b\g.jpg instead.
  EXPECT_EQ(filesOf({test::keptPath("[b]\\*.jpg")}), test::keptPaths(Texts{"[b]\\e.jpg"}));
}

TEST(WildcardExpansion, PatternIsCutAt8191Characters) {
  // After "**" is collapsed, 8200 stars and ".jpgx" are cut to 8191 stars,
  // which match a.jpg; 8000 stars and ".jpgx" stay whole and match nothing.
  TempDir dir;
  writeFile(dir.file("a.jpg"), "x");
  InDirectory here(dir.path());
  // Each pair of stars becomes one: 16400 give 8200, which with ".jpgx" makes 8205 characters,
  // over the limit; 16000 give 8000, or 8005 in all, under it.
  EXPECT_EQ(filesOf({std::string(16400, '*') + ".jpgx"}), test::keptPaths(Texts{"a.jpg"}));
  EXPECT_EQ(filesOf({std::string(16000, '*') + ".jpgx"}), Texts{});
}

}  // namespace
}  // namespace vesko
