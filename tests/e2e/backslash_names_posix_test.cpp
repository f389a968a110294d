// A '\' in a POSIX file name is a character of that name, never a separator:
// "x\y.jpg" and "x/y.jpg" are two files, each loaded, listed, re-dated and
// moved as itself. The listings write '\' between directories as ever, the
// scripts and JSON lines name each file as the system does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/odd_names.h"
#include "support/test_support.h"

namespace vesko {
namespace {

namespace fs = std::filesystem;
using test::RunResult;
using test::TempDir;

// "x\y.jpg" holds a 64 x 48 picture, "x/y.jpg" an 80 x 60 one, so that
// the verbose line tells which file was read.
class BackslashNames : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir.file("x"));
    test::writeFile(dir.file("x\\y.jpg"), test::encodeJpeg(test::scene(64, 48, 21)));
    test::writeFile(dir.file("x/y.jpg"), test::encodeJpeg(test::scene(80, 60, 22)));
    for (const char* name : {"x\\y.jpg", "x/y.jpg"}) test::setFileStamp(dir.file(name), test::kOldTime);
  }
  RunResult run(const std::vector<std::string>& args) { return test::runVesko(args, dir.path()); }
  TempDir dir;
};

TEST_F(BackslashNames, EachNameIsItsOwnFile) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string out;
    std::string verbose;  // the lines of the loaded pictures on standard error
  };
  const std::vector<Case> cases = {
      {"alone", {"-a", "-v", "x\\y.jpg"}, "\"x\\y.jpg\"\n", "x\\y.jpg 64*48 24bpp\n"},
      {"through the folder", {"-a", "-v", "x/y.jpg"}, "\"x\\y.jpg\"\n", "x\\y.jpg 80*60 24bpp\n"},
      {"in a wildcard", {"-a", "-v", "*.jpg"}, "\"x\\y.jpg\"\n", "x\\y.jpg 64*48 24bpp\n"},
      {"a backslash in a pattern matches itself", {"-a", "-v", "x\\*.jpg"}, "\"x\\y.jpg\"\n",
       "x\\y.jpg 64*48 24bpp\n"},
      {"below **", {"-a", "-v", "**.jpg"}, "\"x\\y.jpg\"\n\"x\\y.jpg\"\n",
       "x\\y.jpg 64*48 24bpp\nx\\y.jpg 80*60 24bpp\n"},
      {"in JSON", {"-a", "-j", "x/y.jpg", "x\\y.jpg"},
       "{\"group\":1,\"subgroup\":0,\"member\":0,\"leader\":true,\"path\":\"x\\\\y.jpg\","
       "\"width\":64,\"height\":48,\"size\":" +
           std::to_string(fs::file_size(dir.file("x\\y.jpg"))) +
           "}\n{\"group\":2,\"subgroup\":0,\"member\":0,\"leader\":true,\"path\":\"x/y.jpg\","
           "\"width\":80,\"height\":60,\"size\":" +
           std::to_string(fs::file_size(dir.file("x/y.jpg"))) + "}\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    std::string verbose;
    for (size_t at = r.err.find("bpp\n"); at != std::string::npos; at = r.err.find("bpp\n", at + 1)) {
      const size_t begin = r.err.rfind('\n', at);
      verbose += r.err.substr(begin == std::string::npos ? 0 : begin + 1, at + 4 - (begin + 1));
    }
    EXPECT_EQ(verbose, c.verbose) << r.err;
  }
}

TEST_F(BackslashNames, ReadableWithoutTheFolder) {
  fs::remove_all(dir.file("x"));
  const RunResult r = run({"-a", "x\\y.jpg"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\"x\\y.jpg\"\n");
}

TEST_F(BackslashNames, ReDatesOnlyTheFileNamed) {
  const RunResult r = run({"-t", "x\\y.jpg"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(test::fileStamp(dir.file("x\\y.jpg")).write.seconds, test::kOldTime);
  EXPECT_EQ(test::fileStamp(dir.file("x/y.jpg")).write.seconds, test::kOldTime);
}

TEST_F(BackslashNames, ScriptMovesOnlyTheFileNamed) {
  const RunResult made = run({"-M", "-a", "x\\y.jpg"});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_NE(made.out.find("mv -- 'x\\y.jpg' 'tmp/img0000100-00-0064x0048.jpg'\n"), std::string::npos)
      << made.out;
  test::writeFile(dir.file("move.sh"), made.out);
  const std::string command = "cd '" + dir.path() + "' && sh move.sh";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_FALSE(fs::exists(dir.file("x\\y.jpg")));
  EXPECT_TRUE(fs::exists(dir.file("x/y.jpg")));
  EXPECT_TRUE(fs::exists(dir.file("tmp/img0000100-00-0064x0048.jpg")));
}

// A path= rule compares the path's bytes: a '\\' in the prefix matches only
// a '\\' of a name, a '/' only the separator. Three copies of one picture
// ("c.jpg" first in the result order, so the rule alone decides).
TEST(BackslashKeepRule, PathPrefixTakesABackslashAsACharacter) {
  TempDir dir;
  fs::create_directory(dir.file("x"));
  const std::vector<uint8_t> jpeg = test::encodeJpeg(test::scene(64, 48, 23));
  for (const char* name : {"c.jpg", "x/a.jpg", "x\\b.jpg"}) test::writeFile(dir.file(name), jpeg);
  struct Case {
    const char* rule;
    std::string kept;  // the JSON path of the one picture kept
  };
  const Case cases[] = {
      {"--keep=path=x\\", "\"x\\\\b.jpg\""},
      {"--keep=path=x/", "\"x/a.jpg\""},
      {"--keep=path=x\\b", "\"x\\\\b.jpg\""},
      {"--keep=path=x/b", "\"c.jpg\""},  // no file matches: the leader stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    RunResult r = test::runVesko({"-j", c.rule, "c.jpg", "x/a.jpg", "x\\b.jpg"}, dir.path());
    r.out = test::withoutFacts(r.out);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::occurrences(r.out, "\"keep\":true"), 1u) << r.out;
    EXPECT_NE(r.out.find("\"path\":" + c.kept + ",\"width\":64,\"height\":48,\"size\":" +
                         std::to_string(jpeg.size()) + ",\"keep\":true}"),
              std::string::npos)
        << r.out;
  }
}

}  // namespace
}  // namespace vesko
