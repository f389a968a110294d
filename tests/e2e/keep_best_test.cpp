// --keep=best through the real binary: of an original and its converted
// copies (CMYK and larger, grey, truncated with more pixels), the original
// is kept where the sizes alone keep a copy; the recompression check looks
// at the copies only.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace vesko {
namespace {

// The "keep" mark of every picture of the JSON lines, by path.
std::map<std::string, std::string> keepMarks(const std::string& out) {
  std::map<std::string, std::string> marks;
  for (const std::string& line : test::wholeLinesOf(out)) {
    const size_t path = line.find("\"path\":\"");
    const size_t keep = line.find("\"keep\":");
    if (path == std::string::npos || keep == std::string::npos) continue;
    const size_t begin = path + 8;
    const size_t end = line.find('"', begin);
    const size_t value = keep + 7;
    marks[line.substr(begin, end - begin)] = line.substr(value, line.find_first_of(",}", value) - value);
  }
  return marks;
}

TEST(KeepBest, TheOriginalIsKeptOverItsConvertedCopies) {
  test::TempDir dir;
  const test::Bitmap scene = test::texture(320, 240, 11);
  const std::vector<uint8_t> original = test::encodeJpeg(scene, 85);
  test::writeFile(dir.file("original.jpg"), original);
  test::writeFile(dir.file("cmyk.jpg"), test::encodeCmykJpeg(scene, 95));
  test::writeFile(dir.file("grey.jpg"), test::encodeJpeg(test::greyOf(scene), 100));
  // More pixels than the original, and its last rows missing.
  const std::vector<uint8_t> larger = test::encodeJpeg(test::resized(scene, 400, 300), 95);
  test::writeFile(dir.file("truncated.jpg"),
                  std::vector<uint8_t>(larger.begin(), larger.begin() + larger.size() * 9 / 10));
  ASSERT_GT(test::readFile(dir.file("cmyk.jpg")).size(), original.size());
  test::writeFile(dir.file("other.jpg"), test::encodeJpeg(test::texture(320, 240, 12), 85));

  struct Case {
    const char* rules;
    std::map<std::string, std::string> marks;
  };
  const Case cases[] = {
      {"--keep=best",
       {{"cmyk.jpg", "false"}, {"grey.jpg", "false"}, {"original.jpg", "true"},
        {"truncated.jpg", "false"}}},
      // A prefix after best decides only between equally good copies.
      {"--keep=best,path=cmyk",
       {{"cmyk.jpg", "false"}, {"grey.jpg", "false"}, {"original.jpg", "true"},
        {"truncated.jpg", "false"}}},
      {"--keep=pixels,bytes",
       {{"cmyk.jpg", "false"}, {"grey.jpg", "false"}, {"original.jpg", "false"},
        {"truncated.jpg", "true"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rules);
    const test::RunResult r = test::runVesko({"-j", c.rules, "*.jpg"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(keepMarks(r.out), c.marks) << r.out;
  }

  // The recompression check reads the members of sub-groups only: a
  // picture alone has no copy to be told from.
  const test::RunResult all = test::runVesko({"-j", "-a", "--keep=best", "*.jpg"}, dir.path());
  ASSERT_EQ(all.status, 0) << all.err;
  for (const std::string& line : test::wholeLinesOf(all.out)) {
    SCOPED_TRACE(line);
    const bool alone = line.find("\"path\":\"other.jpg\"") != std::string::npos;
    if (alone || line.find("\"path\":\"original.jpg\"") != std::string::npos) {
      EXPECT_EQ(line.find("\"recompressed\":") == std::string::npos, alone);
    }
  }
}

}  // namespace
}  // namespace vesko
