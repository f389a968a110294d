#include "args/response_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "args/expand_test_support.h"
#include "support/test_support.h"

namespace vesko {
namespace {

using test::expandTexts;
using test::TempDir;
using test::writeFile;
using Tokens = std::vector<std::string>;

TEST(TokenizeResponseLine, SplittingQuotingAndComments) {
  struct Case {
    const char* name;
    std::string line;
    Tokens tokens;
  };
  const Case cases[] = {
      {"plain words", "a.jpg  b.jpg\n", {"a.jpg", "b.jpg"}},
      {"tabs, CR and DEL separate", "\ta.jpg\r\x7f b.jpg\r\n", {"a.jpg", "b.jpg"}},
      {"DEL inside a token is kept", "a\x7f" "b", {"a\x7f" "b"}},
      {"control character inside a token ends it", "a\x01" "b", {"a", "b"}},
      {"quoted space", "\"my file.jpg\" -v\n", {"my file.jpg", "-v"}},
      {"quotes inside a token vanish", "my\" \"file.jpg", {"my file.jpg"}},
      {"doubled quote closing quoting is literal", "\"say \"\"hi\" x", {"say \"hi x"}},
      {"two quotes outside quoting vanish", "a\"\"b", {"ab"}},
      {"unclosed quote ends at the line end", "\"open quote\n", {"open quote"}},
      {"control character ends a quoted token", "\"a\tb\"", {"a", "b"}},
      {"semicolon token is a comment", "x.jpg ; y.jpg", {"x.jpg"}},
      {"hash token is a comment", "# a.jpg b.jpg", {}},
      {"hash inside a token is ordinary", "a#b.jpg c", {"a#b.jpg", "c"}},
      {"quoted hash still comments", "\"#a\" b", {}},
      {"empty token ends the line", "a \"\" b", {"a"}},
      {"at-sign is literal", "@other.txt", {"@other.txt"}},
      {"UTF-8 bytes are kept", "caf\xc3\xa9.jpg", {"caf\xc3\xa9.jpg"}},
      {"the line ends at a NUL byte", std::string("a\0b", 3), {"a"}},
      {"blank line", " \t\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tokenizeResponseLine(c.line), c.tokens);
  }
}

TEST(TokenizeResponseLine, TokenIsCutAt8191Characters) {
  const std::string longToken(9000, 'x');
  const Tokens tokens = tokenizeResponseLine(longToken + " next");
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens[0], std::string(8191, 'x'));
  EXPECT_EQ(tokens[1], "next");
}

TEST(ResponseFile, ExampleListExpandsInPlace) {
  TempDir dir;
  writeFile(dir.file("list.txt"), "a.jpg\n# not.jpg\n\"my file.jpg\" -v\n");
  const auto e = expandTexts({"vesko", "first.jpg", "@" + dir.file("list.txt"), "last.jpg"});
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(e.args, (Tokens{"vesko", "first.jpg", "a.jpg", "my file.jpg", "-v", "last.jpg"}));
  EXPECT_EQ(e.err, "");
}

TEST(ResponseFile, NameMaySeparateDirectoriesWithBackslashes) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("sub"));
  writeFile(dir.file("sub/list.txt"), "a.jpg\n");
  test::InDirectory here(dir.path());
  const auto e = expandTexts({"vesko", "@sub\\list.txt"});
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(e.args, (Tokens{"vesko", "a.jpg"}));
}

TEST(ResponseFile, LineLongerThanTheBufferArrivesInPieces) {
  // 16383 characters fill one piece; the rest of the line is a line of its
  // own, so a token across the boundary becomes two.
  TempDir dir;
  const std::string head(16380, ' ');
  writeFile(dir.file("list.txt"), head + "abcdef ; gone\nnext.jpg\n");
  const auto e = expandTexts({"vesko", "@" + dir.file("list.txt")});
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(e.args, (Tokens{"vesko", "abc", "def", "next.jpg"}));
}

TEST(ResponseFile, FailuresAreFatal) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string argument;
    std::string err;
  };
  const Case cases[] = {
      {"lone at-sign names an empty file name", "@", "Response-file '' is not opened.\n"},
      {"missing file", "@" + dir.file("none.txt"),
       "Response-file '" + dir.file("none.txt") + "' is not opened.\n"},
      {"directory is not a response file", "@" + dir.path(),
       "Response-file '" + dir.path() + "' is not opened.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto e = expandTexts({"vesko", "a.jpg", c.argument, "b.jpg"});
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.err, c.err);
  }
}

TEST(ResponseFile, ReadErrorIsFatal) {
  // Reading this process's own memory file at offset 0 fails with an I/O
  // error, although the file opens as a regular file.
  if (FILE* probe = std::fopen("/proc/self/mem", "r")) {
    std::fclose(probe);
  } else {
    GTEST_SKIP() << "/proc/self/mem not available";
  }
  const auto e = expandTexts({"vesko", "@/proc/self/mem"});
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.err, "/proc/self/mem (0) : file read error.\n");
}

TEST(ResponseFile, TokensAreNotExpandedFurtherExceptWildcards) {
  TempDir dir;
  writeFile(dir.file("inner.txt"), "never.jpg\n");
  writeFile(dir.file("found.jpg"), "x");
  writeFile(dir.file("list.txt"), "@" + dir.file("inner.txt") + " " + dir.file("*.jpg") + "\n");
  const auto e = expandTexts({"vesko", "@" + dir.file("list.txt")});
  ASSERT_EQ(e.status, 0) << e.err;
  std::string found = dir.file("found.jpg"), inner = "@" + dir.file("inner.txt");
  for (std::string* s : {&found, &inner})
    for (char& ch : *s)
      if (ch == '/') ch = '\\';
  EXPECT_EQ(e.args, (Tokens{"vesko", inner, found}));
}

}  // namespace
}  // namespace vesko
