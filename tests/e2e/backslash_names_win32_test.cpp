// On Windows a '\' separates directories as '/' does: "x\y.jpg" and
// "x/y.jpg" name one file, listed with '\', named with '/' in JSON.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/odd_names.h"
#include "support/test_support.h"

namespace vesko {
namespace {

using test::RunResult;
using test::TempDir;

// Creates a single picture through the '/' spelling, then reaches it through both spellings, so
// each expected output has exactly one entry.
TEST(BackslashNames, BothSlashesNameOneFile) {
  TempDir dir;
  test::createDirectories(dir.file("x"));
  test::writeFile(dir.file("x/y.jpg"), test::encodeJpeg(test::scene(80, 60, 22)));
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string out;
  };
  // The size in the JSON case is read from the written file, so the expectation does not depend on
  // how many bytes the encoder produces.
  const std::vector<Case> cases = {
      {"backslash", {"-a", "x\\y.jpg"}, "\"x\\y.jpg\"\n"},
      {"slash", {"-a", "x/y.jpg"}, "\"x\\y.jpg\"\n"},
      {"in a wildcard", {"-a", "x\\*.jpg"}, "\"x\\y.jpg\"\n"},
      {"in JSON", {"-a", "-j", "x\\y.jpg"},
       "{\"group\":1,\"subgroup\":0,\"member\":0,\"leader\":true,\"path\":\"x/y.jpg\","
       "\"width\":80,\"height\":60,\"size\":" +
           std::to_string(test::readFile(dir.file("x/y.jpg")).size()) + "}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult r = test::runVesko(c.args, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
  // Must come before the -t run: a freshly written file already differs from kOldTime, so without
  // this the last check would pass even if nothing were re-dated.
  test::setFileStamp(dir.file("x/y.jpg"), test::kOldTime);
  EXPECT_EQ(test::runVesko({"-t", "x\\y.jpg"}, dir.path()).status, 0);
  EXPECT_NE(test::fileStamp(dir.file("x/y.jpg")).write.seconds, test::kOldTime);
}

}  // namespace
}  // namespace vesko
