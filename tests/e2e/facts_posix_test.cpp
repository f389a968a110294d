// --facts through the real binary: each JSON line of a picture ends in its
// facts, the link facts read from the names as given, and nothing else in
// any output changes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace vesko {
namespace {

// The "facts" object of the JSON line whose path is `path`; "" when the
// line has none, "-" when no line names the path.
std::string factsOf(const std::string& out, const std::string& path) {
  for (const std::string& line : test::wholeLinesOf(out)) {
    if (line.find("\"path\":\"" + path + "\"") == std::string::npos) continue;
    const size_t at = line.find(",\"facts\":");
    return at == std::string::npos ? "" : line.substr(at + 9, line.size() - at - 10);
  }
  return "-";
}

class FactsRun : public ::testing::Test {
 protected:
  // A picture with a second hard link and two symbolic links to it, one
  // from a folder below; a grey picture; a file that does not load.
  void SetUp() override {
    test::writeFile(dir.file("a.jpg"), test::encodeJpeg(test::scene(160, 120, 3)));
    ASSERT_EQ(::link(dir.file("a.jpg").c_str(), dir.file("hard.jpg").c_str()), 0);
    ASSERT_EQ(::symlink("a.jpg", dir.file("soft.jpg").c_str()), 0);
    test::createDirectories(dir.file("sub"));
    ASSERT_EQ(::symlink("../a.jpg", dir.file("sub/up.jpg").c_str()), 0);
    test::Bitmap grey = test::solidGrey(96, 64, 90);
    for (int x = 0; x < 48; ++x) grey.pixels[static_cast<size_t>(x)] = 250;
    test::writeFile(dir.file("grey.jpg"), test::encodeJpeg(grey));
    test::writeFile(dir.file("bad.jpg"), std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3});
  }
  test::RunResult run(std::vector<std::string> options) {
    for (const char* name : {"a.jpg", "hard.jpg", "soft.jpg", "sub/up.jpg", "grey.jpg", "bad.jpg"})
      options.push_back(name);
    return test::runVesko(options, dir.path());
  }
  test::TempDir dir;
};

TEST_F(FactsRun, JsonLinesEndInTheFactsOfEachPicture) {
  const test::RunResult r = run({"-j", "-a", "--facts"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The facts the load reads come before the file system's, which end the
  // object.
  struct Case {
    const char* path;
    const char* end;
  };
  const Case cases[] = {
      {"a.jpg", "\"link\":false,\"hard_links\":2}"},
      {"hard.jpg", "\"link\":false,\"hard_links\":2}"},
      {"soft.jpg", "\"link\":\"a.jpg\",\"hard_links\":2}"},
      {"sub/up.jpg", "\"link\":\"../a.jpg\",\"hard_links\":2}"},
      {"grey.jpg", "\"link\":false,\"hard_links\":1}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string facts = factsOf(r.out, c.path);
    ASSERT_GE(facts.size(), std::string(c.end).size()) << r.out;
    EXPECT_EQ(facts.front(), '{');
    EXPECT_EQ(facts.substr(facts.size() - std::string(c.end).size()), c.end);
  }
  // A load error and the record it leaves carry none.
  EXPECT_EQ(factsOf(r.out, "bad.jpg"), "") << r.out;
  EXPECT_EQ(factsOf(r.out, ""), "") << r.out;
  // Without the facts, the lines are those of a run without --facts.
  const test::RunResult plain = run({"-j", "-a"});
  EXPECT_EQ(test::withoutFacts(r.out), plain.out);
  EXPECT_EQ(plain.out.find("facts"), std::string::npos);
  EXPECT_EQ(test::maskSeconds(r.err), test::maskSeconds(plain.err));
}

TEST_F(FactsRun, OtherOutputsStayAsTheyAre) {
  for (const std::vector<std::string>& options :
       std::vector<std::vector<std::string>>{{}, {"-a"}, {"-s"}, {"-c"}, {"-C"}}) {
    std::vector<std::string> withFacts = options;
    withFacts.push_back("--facts");
    const test::RunResult with = run(withFacts);
    const test::RunResult without = run(options);
    ASSERT_EQ(with.status, 0) << with.err;
    EXPECT_EQ(with.out, without.out);
    EXPECT_EQ(test::maskSeconds(with.err), test::maskSeconds(without.err));
  }
}

}  // namespace
}  // namespace vesko
