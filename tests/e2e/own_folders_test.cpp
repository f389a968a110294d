// A second run over a tree that holds the tool's own output: "**" passes
// over the review page's folder and the quarantine folder (each found by
// its marker), -v names each once, and a file inside one that is named on
// the command line is read as asked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "args/own_folders.h"
#include "e2e/odd_names.h"
#include "support/test_support.h"

namespace vesko {
namespace {

using test::RunResult;
using test::TempDir;

class OwnFoldersRun : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<uint8_t> p = test::encodeJpeg(test::scene(64, 48, 51));
    const std::vector<uint8_t> q = test::encodeJpeg(test::scene(64, 48, 52));
    for (const char* folder : {"pics", "review/t", "vesko-quarantine/pics"})
      test::createDirectories(dir.file(folder));
    test::writeFile(dir.file("pics/a.jpg"), p);
    test::writeFile(dir.file("pics/b.jpg"), q);
    // A thumbnail and a copy set aside of a.jpg, and a copy of b.jpg.
    test::writeFile(dir.file("review/t/000001.jpg"), p);
    test::writeFile(dir.file("vesko-quarantine/pics/a.jpg"), p);
    test::writeFile(dir.file("review/b-copy.jpg"), q);
    test::writeFile(dir.file(std::string("review/") + kReportMarker), "vesko report\n");
    test::writeFile(dir.file(std::string("vesko-quarantine/") + kQuarantineMarker), "");
  }
  TempDir dir;
};

const std::string kReviewLine = "review : folder written by vesko, passed over\n";
const std::string kQuarantineLine = "vesko-quarantine : folder written by vesko, passed over\n";

TEST_F(OwnFoldersRun, SearchPassesOverThemAndVerboseNamesEachOnce) {
  const RunResult r = test::runVesko({"-v", "-a", "**.jpg", "**.jpeg"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\"pics\\a.jpg\"\n\"pics\\b.jpg\"\n");
  EXPECT_NE(r.err.find("\tload          2 images.\n"), std::string::npos) << r.err;
  // Before the load, in the order the search met them.
  EXPECT_EQ(r.err.substr(0, kReviewLine.size() + kQuarantineLine.size()), kReviewLine + kQuarantineLine)
      << r.err;
  EXPECT_EQ(test::occurrences(r.err, "passed over"), 2u) << r.err;

  const RunResult quiet = test::runVesko({"-a", "**.jpg"}, dir.path());
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.out, r.out);
  EXPECT_EQ(quiet.err.find("passed over"), std::string::npos) << quiet.err;
}

TEST_F(OwnFoldersRun, FileNamedInsideOneIsRead) {
  const RunResult r =
      test::runVesko({"-v", "**.jpg", test::keptPath("review\\b-copy.jpg")}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\"pics\\b.jpg\"\n\"review\\b-copy.jpg\"\n");
  EXPECT_NE(r.err.find("\nreview\\b-copy.jpg 64*48 24bpp\n"), std::string::npos) << r.err;
  EXPECT_EQ(test::occurrences(r.err, kReviewLine), 1u) << r.err;
}

TEST_F(OwnFoldersRun, PatternInsideOneFindsNothingAndSaysWhy) {
  const RunResult r = test::runVesko({"-v", test::keptPath("vesko-quarantine\\**.jpg")}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.substr(0, kQuarantineLine.size()), kQuarantineLine) << r.err;
  EXPECT_NE(r.err.find("\tload          0 images.\n"), std::string::npos) << r.err;
}

// The review page's own folder, as a run writes it, is passed over by the
// next run's search.
TEST(OwnFoldersRoundTrip, SecondRunPassesOverTheReviewItWrote) {
  TempDir dir;
  const std::vector<uint8_t> p = test::encodeJpeg(test::scene(64, 48, 53));
  test::writeFile(dir.file("a.jpg"), p);
  test::writeFile(dir.file("b.jpg"), p);
  const RunResult report = test::runVesko({"--html=review", "*.jpg"}, dir.path());
  ASSERT_EQ(report.status, 0) << report.err;
  const RunResult again = test::runVesko({"-v", "-a", "**.jpg"}, dir.path());
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "\"a.jpg\"\n\"b.jpg\"\n");
  EXPECT_EQ(test::occurrences(again.err, kReviewLine), 1u) << again.err;
}

}  // namespace
}  // namespace vesko
