// The real binary with -r and -r-: a picture in all eight orientations is
// one group with -r and eight lone pictures without it, turned copies keep
// their own sizes in batch names, and -r- gives the output of a run without
// -r byte for byte.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/decoded_sample.h"
#include "image/jpeg_loader.h"
#include "support/test_support.h"

namespace vesko {
namespace {

using test::decodedSample;
using test::maskSeconds;
using test::runVesko;

const std::string kSamples = VESKO_SAMPLES_DIR;

// harbour in its eight orientations (o0 the file itself, the others encoded
// from its turned pixels), and two unrelated samples.
std::vector<std::string> layOut(const test::TempDir& dir) {
  std::vector<std::string> names;
  test::writeFile(dir.file("o0.jpg"), test::readFile(kSamples + "/harbour.jpg"));
  names.push_back("o0.jpg");
  const test::Bitmap harbour = decodedSample("harbour.jpg");
  for (unsigned o = 1; o < 8; ++o) {
    const std::string name = {'o', static_cast<char>('0' + o), '.', 'j', 'p', 'g'};
    test::writeFile(dir.file(name), test::encodeJpeg(test::turnedBitmap(harbour, o), 85));
    names.push_back(name);
  }
  for (const char* other : {"dunes.jpg", "tower.jpg"}) {
    test::writeFile(dir.file(other), test::readFile(kSamples + "/" + other));
    names.push_back(other);
  }
  return names;
}

std::vector<std::string> withOptions(std::vector<std::string> options,
                                     const std::vector<std::string>& names) {
  options.insert(options.end(), names.begin(), names.end());
  return options;
}

TEST(OrientationsEndToEnd, TurnedCopiesGroupWithDashROnly) {
  test::TempDir dir;
  const std::vector<std::string> names = layOut(dir);

  const test::RunResult plain = runVesko(withOptions({"-c"}, names), dir.path());
  ASSERT_EQ(plain.status, 0);
  // Without -r nothing is alike: no line at all.
  EXPECT_EQ(plain.out, "");
  EXPECT_NE(plain.err.find("\tnear|same     0 images.\n"), std::string::npos);

  const test::RunResult turned = runVesko(withOptions({"-r", "-c"}, names), dir.path());
  ASSERT_EQ(turned.status, 0);
  EXPECT_NE(turned.err.find("\tnear|same     8 images.\n"), std::string::npos) << turned.err;
  // One group, one sub-group of all eight; the quarter-turned files keep
  // their own size (240 x 320) in the batch names.
  // copy<TAB>"oN.jpg"<TAB>"tmp\imgGGGGGSS-MM-WWWWxHHHH.jpg"
  const std::string head = "copy\t\"o", middle = ".jpg\"\t\"tmp\\img", tail = ".jpg\"";
  const size_t at = head.size() + 1 + middle.size();
  std::set<std::string> groups, orientations, members;
  std::istringstream lines(turned.out);
  int count = 0;
  for (std::string text; std::getline(lines, text); ++count) {
    ASSERT_EQ(text.size(), at + 20 + tail.size()) << text;
    ASSERT_EQ(text.compare(0, head.size(), head), 0) << text;
    ASSERT_EQ(text.compare(head.size() + 1, middle.size(), middle), 0) << text;
    ASSERT_EQ(text.compare(at + 20, tail.size(), tail), 0) << text;
    ASSERT_EQ(text[at + 7], '-');
    ASSERT_EQ(text[at + 10], '-');
    const char orientation = text[head.size()];
    const bool quarter = orientation >= '4';
    EXPECT_EQ(text.substr(at + 11, 9), quarter ? "0240x0320" : "0320x0240") << text;
    groups.insert(text.substr(at, 7));
    orientations.insert(std::string(1, orientation));
    members.insert(text.substr(at + 8, 2));
  }
  EXPECT_EQ(count, 8);
  EXPECT_EQ(groups.size(), 1u);
  EXPECT_EQ(orientations.size(), 8u);
  EXPECT_EQ(members.size(), 8u);
  EXPECT_EQ(turned.out.find("dunes"), std::string::npos);
}

// -r- after -r turns it off again: the run is the one without either, in
// every listing mode.
TEST(OrientationsEndToEnd, DashRDashIsTheRunWithoutDashR) {
  test::TempDir dir;
  const std::vector<std::string> names = layOut(dir);
  for (const std::vector<std::string>& mode :
       std::vector<std::vector<std::string>>{{}, {"-a"}, {"-s"}, {"-m"}}) {
    const test::RunResult without = runVesko(withOptions(mode, names), dir.path());
    std::vector<std::string> off = mode;
    off.insert(off.begin(), {"-r", "-r-"});
    const test::RunResult switchedOff = runVesko(withOptions(off, names), dir.path());
    EXPECT_EQ(switchedOff.status, without.status);
    EXPECT_EQ(switchedOff.out, without.out);
    EXPECT_EQ(maskSeconds(switchedOff.err), maskSeconds(without.err));
    std::vector<std::string> on = mode;
    on.insert(on.begin(), "-r");
    EXPECT_NE(runVesko(withOptions(on, names), dir.path()).out, without.out);
  }
}

}  // namespace
}  // namespace vesko
