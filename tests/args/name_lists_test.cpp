// NUL-separated name lists (-0) and the end of the options ("--") in the
// argument expansion: names taken as they stand, options left behind.
// Reading a list from standard input is tested end to end
// (tests/e2e/desk_forms_posix_test.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "args/expand_test_support.h"
#include "args/response_file.h"
#include "support/test_support.h"

namespace vesko {
namespace {

using test::expandTexts;
using test::InDirectory;
using test::TempDir;
using test::writeFile;
using Texts = std::vector<std::string>;

// The bytes of a literal, NUL bytes inside it included.
template <size_t N>
std::string bytes(const char (&text)[N]) {
  return std::string(text, N - 1);
}

TEST(LiteralListName, GuardsADashAndCutsLikeAToken) {
  EXPECT_EQ(literalListName("a.jpg"), "a.jpg");
  EXPECT_EQ(literalListName("-v"), "./-v");
  EXPECT_EQ(literalListName("--"), "./--");
  EXPECT_EQ(literalListName("d/-v"), "d/-v");
  EXPECT_EQ(literalListName(std::string(9000, 'x')), std::string(kMaxTokenLength, 'x'));
}

TEST(NulList, EveryByteButNulBelongsToTheName) {
  TempDir dir;
  const std::string list = dir.file("names");
  writeFile(list, bytes("a b.jpg\0\"q\" #c.jpg\0line\nfeed.jpg\0\0-v\0;x\0last.jpg"));
  ArgList args(1);
  int classes = -1;
  ASSERT_EQ(readResponseFile(list.c_str(), args, stderr, classes, true), 0);
  EXPECT_EQ(args.texts(),
            (Texts{"a b.jpg", "\"q\" #c.jpg", "line\nfeed.jpg", "./-v", ";x", "last.jpg"}));
  EXPECT_EQ(classes, 0);
  for (size_t i = 0; i < args.size(); ++i) EXPECT_TRUE(args.isLiteral(i)) << i;
}

TEST(NulList, LineModeOfTheSameFileStillTokenises) {
  TempDir dir;
  const std::string list = dir.file("names");
  writeFile(list, bytes("a.jpg b.jpg\n"));
  ArgList args(1);
  int classes = -1;
  ASSERT_EQ(readResponseFile(list.c_str(), args, stderr, classes), 0);
  EXPECT_EQ(args.texts(), (Texts{"a.jpg", "b.jpg"}));
  EXPECT_FALSE(args.isLiteral(0));
}

TEST(ExpandArguments, NulListNamesAreNeitherPatternsNorOptions) {
  TempDir dir;
  InDirectory here(dir.path());
  writeFile("x.jpg", std::string("x"));
  writeFile("y.jpg", std::string("y"));
  writeFile("star", bytes("*.jpg\0-s\0sub/a?.jpg\0"));
  // The same names in an ordinary list are a pattern, an option and a
  // pattern matching nothing.
  writeFile("plain", std::string("*.jpg -s sub/a?.jpg\n"));
  const auto nul = expandTexts({"vesko", "-0", "@star", "-a"});
  ASSERT_EQ(nul.status, 0) << nul.err;
  EXPECT_EQ(nul.args, (Texts{"vesko", "-0", "*.jpg", test::keptPath(".\\-s"), test::keptPath("sub\\a?.jpg"), "-a"}));
  const auto plain = expandTexts({"vesko", "@plain", "-a"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.args, (Texts{"vesko", "x.jpg", "y.jpg", "-s", "-a"}));
}

TEST(ExpandArguments, MinusZeroAnywhereBeforeTheEndOfOptions) {
  TempDir dir;
  InDirectory here(dir.path());
  writeFile("names", bytes("a b.jpg\0c.jpg\0"));
  const auto after = expandTexts({"vesko", "@names", "-s", "-0"});
  ASSERT_EQ(after.status, 0) << after.err;
  EXPECT_EQ(after.args, (Texts{"vesko", "a b.jpg", "c.jpg", "-s", "-0"}));
  // After "--", -0 is a file and the list is read line by line: its NUL
  // ends the line's tokens.
  const auto ended = expandTexts({"vesko", "@names", "--", "-0"});
  ASSERT_EQ(ended.status, 0) << ended.err;
  EXPECT_EQ(ended.args, (Texts{"vesko", "a", "b.jpg", "--", "-0"}));
}

TEST(ExpandArguments, AfterTheEndOfOptionsEverythingIsAFile) {
  TempDir dir;
  InDirectory here(dir.path());
  writeFile("-a.jpg", std::string("a"));
  writeFile("-b.jpg", std::string("b"));
  writeFile("@list", std::string("x.jpg\n"));
  const auto e = expandTexts({"vesko", "-c/t/", "--", "-s/x.jpg", "@list", "-*.jpg", "--"});
  ASSERT_EQ(e.status, 0) << e.err;
  // Slashes turned, '@' literal, the wildcard expanded (its '-' names
  // guarded as ever), the second "--" a file name.
  Texts expected = {"vesko", "-c/t/", "--", test::keptPath("-s\\x.jpg"), "@list",
                    test::keptPath(".\\-a.jpg"), test::keptPath(".\\-b.jpg"), "--"};
  if (e.args.size() == expected.size() && e.args[5] == test::keptPath(".\\-b.jpg"))
    std::swap(expected[5], expected[6]);  // the directory's own order
  EXPECT_EQ(e.args, expected);
}

TEST(ExpandArguments, EndOfOptionsFromAResponseFile) {
  TempDir dir;
  InDirectory here(dir.path());
  writeFile("list", std::string("a.jpg -- -s/b.jpg\n"));
  writeFile("@more", std::string("x"));
  const auto e = expandTexts({"vesko", "@list", "@more"});
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(e.args, (Texts{"vesko", "a.jpg", "--", test::keptPath("-s\\b.jpg"), "@more"}));
}

}  // namespace
}  // namespace vesko
