// Elsewhere than on Windows a ':' and a '\\' are parts of a name; the
// listings still write '\\' between directories.
#include "platform/path_split_cases.h"

namespace vesko {
namespace {

TEST(PathSplit, ColonIsPartOfAName) { expectPrefixes({{"c:a.jpg", 0}, {"dir/12:30.jpg", 4}}); }

TEST(PathSplit, BackslashIsPartOfAName) {
  expectPrefixes({{"photos\\a.jpg", 0}, {"a\\b/c\\d.jpg", 4}, {"x/y\\", 2}});
  EXPECT_FALSE(isDirectorySeparator('\\'));
  EXPECT_TRUE(isDirectorySeparator('/'));
}

TEST(PathSplit, FormsOfAKeptPath) {
  struct Case {
    const char* kept;
    const char* argument;  // toArgumentForm
    const char* listed;
    const char* portable;
  };
  const Case cases[] = {
      {"a/b.jpg", "a/b.jpg", "a\\b.jpg", "a/b.jpg"},
      {"x\\y.jpg", "x\\y.jpg", "x\\y.jpg", "x\\y.jpg"},
      {"/d/x\\y.jpg", "/d/x\\y.jpg", "\\d\\x\\y.jpg", "/d/x\\y.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kept);
    std::string argument = c.kept;
    toArgumentForm(argument);
    EXPECT_EQ(argument, c.argument);
    EXPECT_EQ(listedPath(c.kept), c.listed);
    EXPECT_EQ(portablePath(c.kept), c.portable);
  }
}

}  // namespace
}  // namespace vesko
