#include "args/response_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "args/expand_test_support.h"
#include "platform/path_split.h"
#include "support/test_support.h"

namespace vesko {
namespace {

using test::expandTexts;
using test::TempDir;
using test::writeFile;
using Tokens = std::vector<std::string>;

// The argument that names a response file.
std::string responseArgument(const std::string& path) { return "@" + path; }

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

TEST(ResponseFile, ReportsThePatternClassesOfItsTokens) {
  // The OR of the classes of the tokens read, not of the bytes of the file:
  // a wildcard in a comment or cut off a long token does not count.
  struct Case {
    const char* name;
    std::string content;
    int classes;
  };
  const Case cases[] = {
      {"no wildcard", "a.jpg b.jpg\n", 0},
      {"empty file", "", 0},
      {"star on a later line", "a.jpg\n*.jpg\n", 1},
      {"question mark inside quotes", "\"my ?.jpg\"\n", 1},
      {"double star", "x.jpg **.jpg\n", 2},
      {"both classes", "*.jpg\ns/**/x.jpg\n", 3},
      {"wildcard in a comment", "a.jpg # *.jpg\n", 0},
      {"wildcard after an empty token", "a.jpg \"\" *.jpg\n", 0},
      {"wildcard cut off a long token", std::string(kMaxTokenLength, 'x') + "*\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeFile(dir.file("list.txt"), c.content);
    ArgList list(1);
    test::CapturedStream err;
    int classes = -1;
    ASSERT_EQ(readResponseFile(dir.file("list.txt").c_str(), list, err.stream, classes), 0) << err.text();
    EXPECT_EQ(classes, c.classes);
  }
}

TEST(ResponseFile, ExampleListExpandsInPlace) {
  TempDir dir;
  writeFile(dir.file("list.txt"), "a.jpg\n# not.jpg\n\"my file.jpg\" -v\n");
  const auto e = expandTexts({"vesko", "first.jpg", responseArgument(dir.file("list.txt")), "last.jpg"});
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(e.args, (Tokens{"vesko", "first.jpg", "a.jpg", "my file.jpg", "-v", "last.jpg"}));
  EXPECT_EQ(e.err, "");
}

// '\\' separates directories on Windows only; elsewhere the '/' does.
TEST(ResponseFile, NameMaySeparateDirectoriesWithTheSystemsSeparator) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("sub"));
  writeFile(dir.file("sub/list.txt"), "a.jpg\n");
  test::InDirectory here(dir.path());
  const auto e = expandTexts({"vesko", std::string("@").append(test::keptPath("sub\\list.txt"))});
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(e.args, (Tokens{"vesko", "a.jpg"}));
}

// `text` preceded by spaces so that it begins at byte `offset` of the file.
std::string startingAt(size_t offset, const std::string& text) {
  return std::string(offset, ' ') + text;
}

Tokens expandFile(const std::string& content) {
  TempDir dir;
  writeFile(dir.file("list.txt"), content);
  const auto e = expandTexts({"vesko", responseArgument(dir.file("list.txt"))});
  EXPECT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(e.err, "");
  return e.args.empty() ? Tokens{} : Tokens(e.args.begin() + 1, e.args.end());
}

TEST(ResponseFile, LineAcrossReadBlocksIsTokenisedWhole) {
  // The file is read in blocks of B bytes; a line that spans blocks is one
  // line, so no token starts or ends and no quote closes where a block does.
  constexpr size_t B = kResponseReadBlock;
  const std::string beyond(B, ' ');  // carries what follows into the next block
  struct Case {
    const char* name;
    std::string content;
    Tokens tokens;
  };
  const Case cases[] = {
      // 'x' and '-' end the first block, "t.jpg" begins the second.
      {"name across the boundary",
       startingAt(B - 2, "x-t.jpg next.jpg\n"),
       {"x-t.jpg", "next.jpg"}},
      // The quote opens 10 bytes before the boundary; the space after
      // "photo" is the first byte of the second block.
      {"quoted name with spaces across the boundary",
       startingAt(B - 10, "\"my  photo -t.jpg\" b.jpg\n"),
       {"my  photo -t.jpg", "b.jpg"}},
      {"quote still open after several blocks",
       "\"a" + beyond + beyond + "b\" c\n",
       {std::string("a").append(kMaxTokenLength - 1, ' '), "c"}},
      {"doubled quote split by the boundary",
       startingAt(B - 6, "\"say \"\"hi\" x\n"),
       {"say \"hi x"}},
      {"comment before the boundary hides the rest of the line",
       "a.jpg # " + beyond + "hidden.jpg\nnext.jpg\n",
       {"a.jpg", "next.jpg"}},
      {"empty token before the boundary ends the line",
       "a.jpg \"\"" + beyond + "hidden.jpg\nnext.jpg",
       {"a.jpg", "next.jpg"}},
      {"NUL before the boundary ends the line",
       std::string("a.jpg\0", 6) + beyond + "hidden.jpg\nnext.jpg\n",
       {"a.jpg", "next.jpg"}},
      {"token across blocks is cut at 8191, its rest dropped",
       std::string(3 * B, 'x') + " y.jpg\n",
       {std::string(kMaxTokenLength, 'x'), "y.jpg"}},
      {"at-sign token after the boundary is literal", beyond + "@x.txt\n", {"@x.txt"}},
      {"line feed as the last byte of a block",
       startingAt(B - 6, "a.jpg\n") + "b.jpg\n",
       {"a.jpg", "b.jpg"}},
      {"line feed as the first byte of a block",
       startingAt(B - 5, "a.jpg\nb.jpg\n"),
       {"a.jpg", "b.jpg"}},
      {"last line without line feed across the boundary",
       startingAt(B - 2, "last.jpg"),
       {"last.jpg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(expandFile(c.content), c.tokens);
  }
}

TEST(ResponseFile, LineOfSeveralMegabytes) {
  // 300 000 names, a quoted token of 2 MB in the middle, then a second line:
  // every name whole, the long token cut at 8191 characters with its quote
  // held across the blocks it spans.
  std::string line;
  Tokens expected;
  auto addNames = [&](int from, int to) {
    for (int i = from; i < to; ++i) {
      std::string name = "n";
      name += std::to_string(i);
      name += ".jpg";
      line += name;
      line += ' ';
      expected.push_back(name);
    }
  };
  addNames(0, 150000);
  std::string quoted;
  while (quoted.size() < 2000000) quoted += "ab ";
  line += "\"" + quoted + "\" ";
  expected.push_back(quoted.substr(0, kMaxTokenLength));
  addNames(150000, 300000);
  ASSERT_GT(line.size(), 4000000u);
  expected.push_back("second.jpg");
  EXPECT_EQ(expandFile(line + "\nsecond.jpg\n"), expected);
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
      {"missing file", responseArgument(dir.file("none.txt")),
       "Response-file '" + dir.file("none.txt") + "' is not opened.\n"},
      {"directory is not a response file", responseArgument(dir.path()),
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
  // Reading this process's own memory file at offset 0 fails (on Linux with
  // EIO), although the file opens as a regular file. The message gives the
  // error number the C library gives for that read.
  int reason = 0;
  if (FILE* probe = std::fopen("/proc/self/mem", "r")) {
    errno = 0;
    if (std::fgetc(probe) == EOF && std::ferror(probe)) reason = errno;
    std::fclose(probe);
  }
  if (reason == 0) GTEST_SKIP() << "/proc/self/mem not available or readable";
  const auto e = expandTexts({"vesko", "@/proc/self/mem"});
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.err, "/proc/self/mem (" + std::to_string(reason) + ") : file read error.\n");
}

TEST(ResponseFile, TokensAreNotExpandedFurtherExceptWildcards) {
  TempDir dir;
  writeFile(dir.file("inner.txt"), "never.jpg\n");
  writeFile(dir.file("found.jpg"), "x");
  writeFile(dir.file("list.txt"), responseArgument(dir.file("inner.txt")) + " " + dir.file("*.jpg") + "\n");
  const auto e = expandTexts({"vesko", responseArgument(dir.file("list.txt"))});
  ASSERT_EQ(e.status, 0) << e.err;
  std::string found = dir.file("found.jpg"), inner = responseArgument(dir.file("inner.txt"));
  for (std::string* s : {&found, &inner}) toArgumentForm(*s);
  EXPECT_EQ(e.args, (Tokens{"vesko", inner, found}));
}

}  // namespace
}  // namespace vesko
