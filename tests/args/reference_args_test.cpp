// --ref=ARG in the argument expansion: ARG expanded as a file argument is,
// each file it names one "--ref=NAME" entry, and clear messages for a --ref
// that names nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "args/expand_test_support.h"
#include "args/reference_args.h"
#include "support/test_support.h"

namespace vesko {
namespace {

using test::expandTexts;
using test::InDirectory;
using test::TempDir;
using test::writeFile;
using Texts = std::vector<std::string>;

// A directory holding a.jpg, b.jpg, lib/c.jpg, lib/sub/d.jpg, a list of
// names and a NUL-separated one.
class ReferenceArgs : public ::testing::Test {
 protected:
  void SetUp() override {
    test::createDirectories(dir.file("lib/sub"));
    for (const char* name : {"a.jpg", "b.jpg", "lib/c.jpg", "lib/sub/d.jpg"})
      writeFile(dir.file(name), std::string("x"));
    // Two tokens, the second a quoted pattern that is still expanded, then a comment line that
    // adds no name.
    writeFile(dir.file("names"), std::string("a.jpg \"lib/*.jpg\"\n# comment\n"));
    // The length is given because the text holds NUL bytes, at the first of which a plain literal
    // would end: 8 characters and a NUL, then 9 and a NUL, make 19.
    writeFile(dir.file("zero"), std::string("-odd.jpg\0lib/*.jpg\0", 19));
    // A list that opens and reads well but yields no token, unlike a missing one; the two have
    // different messages.
    writeFile(dir.file("empty"), std::string("# nothing\n"));
  }
  TempDir dir;
};

TEST_F(ReferenceArgs, TheValueIsExpandedAsAFileArgumentIs) {
  InDirectory here(dir.path());
  struct Case {
    const char* what;
    Texts args;
    Texts expanded;
  };
  const Case cases[] = {
      {"a name, checked or not", {"--ref=a.jpg", "--ref=missing.jpg"},
       {"--ref=a.jpg", "--ref=missing.jpg"}},
      {"a pattern", {"--ref=*.jpg", "b.jpg"}, {"--ref=a.jpg", "--ref=b.jpg", "b.jpg"}},
      {"a pattern through subdirectories, slashes turned",
       {"--ref=lib/**.jpg"}, {"--ref=lib\\c.jpg", "--ref=lib\\sub\\d.jpg"}},
      {"a list: its names and patterns", {"-v", "--ref=@names"},
       {"-v", "--ref=a.jpg", "--ref=lib\\c.jpg"}},
      {"a NUL list: names taken as they stand", {"-0", "--ref=@zero"},
       {"-0", "--ref=.\\-odd.jpg", "--ref=lib\\*.jpg"}},
      {"repeated, in command-line order", {"b.jpg", "--ref=a.jpg", "--ref=lib/*.jpg"},
       {"b.jpg", "--ref=a.jpg", "--ref=lib\\c.jpg"}},
      {"after -- it is a file name: a pattern matching nothing goes without a word",
       {"--", "--ref=*.jpg", "--ref=a.jpg"}, {"--", "--ref=a.jpg"}},
      {"a response file's --ref is expanded too", {"@refs"}, {"--ref=a.jpg", "--ref=b.jpg"}},
  };
  // Written by a relative name, so it must come after the directory is entered; the last case
  // reads it as "@refs".
  writeFile("refs", std::string("--ref=*.jpg\n"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Texts argv{"vesko"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto e = expandTexts(argv);
    ASSERT_EQ(e.status, 0) << e.err;
    // The row with an unmatched pattern after "--" rests on this check: the pattern is dropped in
    // silence, where before "--" it would end the run.
    EXPECT_EQ(e.err, "");
    Texts expected{"vesko"};
    // Only the value goes through keptPath: substr(6) skips the six characters of "--ref=", so
    // "--ref=lib\\c.jpg" hands over "lib\\c.jpg". Other arguments are compared as they stand.
    for (const std::string& text : c.expanded)
      expected.push_back(text.starts_with("--ref=") ? "--ref=" + test::keptPath(text.substr(6))
                                                    : text);
    EXPECT_EQ(e.args, expected);
  }
}

TEST_F(ReferenceArgs, ANamelessOrEmptyReferenceEndsTheRun) {
  InDirectory here(dir.path());
  writeFile("bare", std::string("--ref\n"));
  struct Case {
    Texts args;
    std::string err;
  };
  // Messages quote the pattern as it was typed, forward slashes included. A good --ref before a
  // bad one does not save the run, and a bare --ref does not take the next argument as its value.
  const Case cases[] = {
      {{"--ref", "a.jpg"}, "--ref needs a value: --ref=NAME, --ref=PATTERN or --ref=@LIST.\n"},
      {{"--ref=", "a.jpg"}, "--ref needs a value: --ref=NAME, --ref=PATTERN or --ref=@LIST.\n"},
      {{"@bare", "a.jpg"}, "--ref needs a value: --ref=NAME, --ref=PATTERN or --ref=@LIST.\n"},
      {{"--ref=*.png", "a.jpg"}, "--ref pattern '*.png' matches no file.\n"},
      {{"a.jpg", "--ref=lib/**.png"}, "--ref pattern 'lib/**.png' matches no file.\n"},
      {{"--ref=@names", "--ref=nothing/*.jpg"}, "--ref pattern 'nothing/*.jpg' matches no file.\n"},
      {{"--ref=@missing", "a.jpg"}, "Response-file 'missing' is not opened.\n"},
      {{"--ref=@", "a.jpg"}, "Response-file '' is not opened.\n"},
      {{"--ref=@empty", "a.jpg"}, "--ref list 'empty' names no file.\n"},
  };
  for (const Case& c : cases) {
    // The trace reads two arguments, so each row needs at least two.
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    Texts argv{"vesko"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto e = expandTexts(argv);
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.err, c.err);
  }
}

// A bare "--ref" and an empty "--ref=" count as reference options but not as ones that name a
// file; "--refs" shows that the option's name has to end after "--ref" or at the '='.
TEST(ReferenceOption, WhatCountsAsOne) {
  EXPECT_TRUE(isReferenceOption("--ref"));
  EXPECT_TRUE(isReferenceOption("--ref="));
  EXPECT_TRUE(isReferenceOption("--ref=a.jpg"));
  EXPECT_FALSE(isReferenceOption("--refs"));
  EXPECT_FALSE(isReferenceOption("-ref=a.jpg"));
  EXPECT_TRUE(isReferenceFileOption("--ref=a"));
  EXPECT_FALSE(isReferenceFileOption("--ref="));
  EXPECT_FALSE(isReferenceFileOption("--ref"));
}

}  // namespace
}  // namespace vesko
