// On Windows a ':' ends a drive name, and '\\' separates directories as '/'
// does.
#include "platform/path_split_cases.h"

namespace vesko {
namespace {

TEST(PathSplit, ColonEndsADrive) {
  expectPrefixes({{"c:a.jpg", 2}, {"C:\\photos\\*.jpg", 10}, {"C:*", 2}});
}

TEST(PathSplit, BackslashSeparatesDirectories) {
  expectPrefixes({{"photos\\a.jpg", 7}, {"a\\b/c\\d.jpg", 6}});
  EXPECT_TRUE(isDirectorySeparator('\\'));
  EXPECT_TRUE(isDirectorySeparator('/'));
}

TEST(PathSplit, FormsOfAKeptPath) {
  struct Case {
    const char* given;
    const char* argument;  // toArgumentForm
    const char* portable;  // of the argument form
  };
  const Case cases[] = {
      {"a/b.jpg", "a\\b.jpg", "a/b.jpg"},
      {"x\\y.jpg", "x\\y.jpg", "x/y.jpg"},
      {"C:/d\\x.jpg", "C:\\d\\x.jpg", "C:/d/x.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    std::string argument = c.given;
    toArgumentForm(argument);
    EXPECT_EQ(argument, c.argument);
    EXPECT_EQ(listedPath(argument), argument);
    EXPECT_EQ(portablePath(argument), c.portable);
  }
}

}  // namespace
}  // namespace vesko
