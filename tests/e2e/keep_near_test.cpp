// --keep-near over a chain: a group joins a near picture of a near
// picture, so its ends can lie farther apart than the near class. Only the
// members near the keeper are set aside; the others stay in place, marked
// "keep":null. The distance is the run's own, orientations included (-r).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace vesko {
namespace {

class KeepNearChain : public ::testing::Test {
 protected:
  // Three crops of one scene, each shifted 12 pixels from the one before:
  // a~b and b~c are near, a and c are not (they do not group on their
  // own); t is a turned copy of a. a is the oldest.
  void SetUp() override {
    const test::Bitmap big = test::scene(480, 360, 5);
    const test::Bitmap a = test::cropped(big, 0, 0, 320, 240);
    test::writeFile(dir.file("a.jpg"), test::encodeJpeg(a, 90));
    test::writeFile(dir.file("b.jpg"), test::encodeJpeg(test::cropped(big, 12, 0, 320, 240), 90));
    test::writeFile(dir.file("c.jpg"), test::encodeJpeg(test::cropped(big, 24, 0, 320, 240), 90));
    test::writeFile(dir.file("t.jpg"), test::encodeJpeg(test::turnedBitmap(a, 6), 90));
    int64_t stamp = 1000000000;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "t.jpg"})
      test::setFileStamp(dir.file(name), stamp += 1000);
  }

  test::RunResult run(const std::vector<std::string>& options) {
    std::vector<std::string> args = options;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "t.jpg"}) args.push_back(name);
    return test::runVesko(args, dir.path());
  }

  test::TempDir dir;
};

// The "keep" mark of each picture in the JSON lines, by its path.
std::string marksOf(const std::string& out) {
  std::string marks;
  for (const std::string& line : test::wholeLinesOf(test::withoutFacts(out))) {
    const size_t path = line.find("\"path\":\"") + 8;
    const size_t keep = line.find(",\"keep\":");
    marks += line.substr(path, line.find('"', path) - path) + "=" +
             (keep == std::string::npos ? "-" : line.substr(keep + 8, line.size() - keep - 9)) +
             " ";
  }
  return marks;
}

TEST_F(KeepNearChain, TheFarEndOfAChainStaysInPlace) {
  // Without -r the turned copy is no copy: a, b and c alone.
  const test::RunResult plain = run({"-j"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_EQ(test::wholeLinesOf(plain.out).size(), 3u) << plain.out;
  const test::RunResult lone = test::runVesko({"-j", "a.jpg", "c.jpg"}, dir.path());
  ASSERT_EQ(lone.out, "") << "a and c must not group without b";

  const test::RunResult listed = run({"-j", "-r", "--keep=oldest", "--keep-near"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  const std::string marks = marksOf(listed.out);
  // a keeps; b (near a) and t (turned a) go; c, near only b, stays.
  for (const char* mark : {"a.jpg=true ", "b.jpg=false ", "t.jpg=false ", "c.jpg=null "})
    EXPECT_NE(marks.find(mark), std::string::npos) << mark << " in " << marks;

  const test::RunResult script =
      run({"-r", "--keep=oldest", "--keep-near", "--quarantine=q"});
  ASSERT_EQ(script.status, 0) << script.err;
  EXPECT_NE(script.out.find("vesko_set_aside 'b.jpg'"), std::string::npos) << script.out;
  EXPECT_NE(script.out.find("vesko_set_aside 't.jpg'"), std::string::npos) << script.out;
  EXPECT_EQ(script.out.find("c.jpg"), std::string::npos) << script.out;

  // Sub-groups alone: c is no member of a sub-group and has no mark.
  const test::RunResult subGroups = run({"-j", "-r", "--keep=oldest"});
  ASSERT_EQ(subGroups.status, 0) << subGroups.err;
  EXPECT_NE(marksOf(subGroups.out).find("c.jpg=- "), std::string::npos) << subGroups.out;
}

}  // namespace
}  // namespace vesko
