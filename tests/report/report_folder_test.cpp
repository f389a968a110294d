// The report folder end to end: what a run writes, when a folder is taken
// again and when it is refused untouched.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "image/jpeg_loader.h"
#include "platform/path_split.h"
#include "report/folder_snapshot.h"
#include "report/report_writer.h"
#include "support/test_support.h"

namespace vesko {
namespace {

using test::runVesko;

// Runs the whole program on pictures in a temporary directory and judges it by its exit status,
// its two output streams and the files it leaves. Pictures and report folders are named relative
// to that directory, which runVesko gets as its second argument. The tests share nothing but these
// constants and the helpers below. A refusal is checked by preparing the folder, running, and
// comparing what is there afterwards with what was there before.
const std::string kSamples = VESKO_SAMPLES_DIR;
// The page files are compared against report/page below the parent of the samples folder, so
// moving the samples elsewhere breaks that comparison.
const std::string kSource = kSamples + "/..";

// Puts the one sample that lives in trip/ beside the others, so that the runs can name all six by
// bare file name.
void copySamples(const std::string& dir) {
  for (const char* name : {"dunes.jpg", "harbour.jpg", "harbour-copy.jpg", "meadow.jpg", "tower.jpg"})
    test::writeFile(dir + "/" + name, test::readFile(kSamples + "/" + name));
  test::writeFile(dir + "/meadow-small.jpg", test::readFile(kSamples + "/trip/meadow-small.jpg"));
}

// True for a folder as well as a file. Links are followed, so a link whose target is missing
// counts as absent.
bool exists(const std::string& path) {
  return std::filesystem::exists(std::filesystem::path(path));
}

// Takes the bytes over unchanged, so comparisons with the result also cover line ends.
std::string readText(const std::string& path) {
  const std::vector<uint8_t> bytes = test::readFile(path);
  return std::string(bytes.begin(), bytes.end());
}

TEST(ReportFolder, WritesThePageItsDataThumbnailsAndMarker) {
  test::TempDir dir;
  copySamples(dir.path());
  // The two bytes that open a JPEG with only text behind them: the picture cannot be loaded, yet
  // the run must still end with status 0 and name it under "unloaded".
  test::writeFile(dir.file("broken.jpg"), std::string("\xFF\xD8 no picture"));
  // Without -a only pictures that belong to a group enter the report. Of the seven files given,
  // four do, in two groups, hence four thumbnails and no 000005.jpg.
  const test::RunResult r =
      runVesko({"--html=rep", "dunes.jpg", "harbour.jpg", "harbour-copy.jpg", "meadow.jpg",
                "meadow-small.jpg", "tower.jpg", "broken.jpg"},
               dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");  // a report instead of the listing, load errors included
  const std::string rep = dir.file("rep");
  // The page files are the repository's, byte for byte.
  for (const char* name : {"index.html", "style.css", "app.js", "compare_fit.js", "compare.js",
                           "compare.css"})
    EXPECT_EQ(test::readFile(rep + "/" + name), test::readFile(kSource + "/report/page/" + name)) << name;
  EXPECT_TRUE(exists(rep + "/" + kReportMarker));
  const std::string index = readText(rep + "/d/index.js");
  EXPECT_NE(index.find("\"groups\":2,\"pictures\":4"), std::string::npos) << index;
  EXPECT_NE(index.find("\"unloaded\":[\"broken.jpg\"]"), std::string::npos) << index;
  EXPECT_TRUE(exists(rep + "/d/c00001.js"));
  EXPECT_TRUE(exists(rep + "/d/q00001.js"));
  uint64_t bytes = 0;
  for (const char* name : {"000001.jpg", "000002.jpg", "000003.jpg", "000004.jpg"}) {
    const std::vector<uint8_t> thumb = test::readFile(rep + "/t/" + name);
    // Has to stop the test here, since the next lines index the first two bytes.
    ASSERT_GE(thumb.size(), 2u) << name;
    EXPECT_EQ(thumb[0], 0xFF);
    EXPECT_EQ(thumb[1], 0xD8);
    bytes += thumb.size();
  }
  EXPECT_FALSE(exists(rep + "/t/000005.jpg"));
  // Thumbnails and data stay well within 10 KB a picture.
  bytes += test::readFile(rep + "/d/c00001.js").size();
  bytes += test::readFile(rep + "/d/q00001.js").size();
  // The limit is on the sum: 40960 bytes for four thumbnails, c00001.js and q00001.js together.
  // One large thumbnail passes if the others make up for it, and index.js is not counted.
  EXPECT_LT(bytes, 4u * 10240u);
}

TEST(ReportFolder, ALargeFileGetsItsThumbnailWhileLoading) {
  // Noise compresses badly: the file passes the size from which the
  // thumbnail is made from the loaded picture.
  test::TempDir dir;
  test::Bitmap noise = test::scene(640, 480, 5);
  // A fixed seed gives the same noise, and so the same picture to encode, on every run.
  uint32_t seed = 1;
  for (uint8_t& v : noise.pixels) {
    // A linear congruential generator that relies on uint32_t wrapping around. Its low bits repeat
    // after short periods, so the next line takes the top seven.
    seed = seed * 1664525u + 1013904223u;
    // Both terms are at most 127, so the sum is at most 254 and never wraps. The first step gives
    // seed 1015568748, whose top seven bits are 30: a value of 200 becomes 100 + 30 = 130.
    v = static_cast<uint8_t>(v / 2 + (seed >> 25));
  }
  const std::vector<uint8_t> big = test::encodeJpeg(noise, 95);
  // Guards the premise: with a smaller file the test could pass without reaching the path it is
  // meant for. If the threshold is raised, the noise picture has to grow with it.
  ASSERT_GE(big.size(), kThumbnailWhileLoadingFrom);
  test::writeFile(dir.file("big.jpg"), big);
  // The same bytes under a second name make a group of two, without which a run lacking -a would
  // report neither picture.
  test::writeFile(dir.file("big-copy.jpg"), big);
  ASSERT_EQ(runVesko({"--html=rep", "big.jpg", "big-copy.jpg"}, dir.path()).status, 0);
  for (const char* name : {"000001.jpg", "000002.jpg"}) {
    const std::vector<uint8_t> thumb = test::readFile(dir.file("rep/t/") + name);
    const DecodeOutcome decoded = decodeJpegFile(name, thumb.data(), thumb.size(), false);
    ASSERT_TRUE(decoded.image) << name;
    // The longer side comes down to 256 and the other follows in proportion: 480 * 256 / 640 =
    // 192.
    EXPECT_EQ(decoded.image->bitmap.width, 256);
    EXPECT_EQ(decoded.image->bitmap.height, 192);
  }
  const std::string chunk = readText(dir.file("rep/d/c00001.js"));
  // The three lists run parallel, one entry per picture in the same order. Commas and line breaks
  // are part of the match, so a change in the data file's layout fails here too.
  EXPECT_NE(chunk.find("\"thumb\":[\"t/000001.jpg\",\"t/000002.jpg\"],\n\"thumbWidth\":[256,256],\n"
                       "\"thumbHeight\":[192,192],"), std::string::npos) << chunk;
}

TEST(ReportFolder, AReportFolderIsWrittenAgainAndItsStaleFilesGo) {
  test::TempDir dir;
  copySamples(dir.path());
  // With -a the ungrouped pictures are reported too, which gives six thumbnails. The second run
  // writes two, so 000003.jpg to 000006.jpg are the stale ones.
  ASSERT_EQ(runVesko({"-a", "--html=rep", "dunes.jpg", "harbour.jpg", "harbour-copy.jpg",
                      "meadow.jpg", "meadow-small.jpg", "tower.jpg"},
                     dir.path()).status, 0);
  const std::string rep = dir.file("rep");
  // Without this check the test could pass with nothing stale to remove.
  ASSERT_TRUE(exists(rep + "/t/000006.jpg"));
  const test::RunResult again = runVesko({"--html=rep", "harbour.jpg", "harbour-copy.jpg"}, dir.path());
  ASSERT_EQ(again.status, 0) << again.err;
  // Exactly what this report wrote is left, and the marker lists it.
  const std::vector<std::string> names = {
      ".vesko-report", "app.js",        "cards.js",   "compare.css", "compare.js",
      "compare_fit.js", "d/",           "d/c00001.js", "d/index.js",  "d/q00001.js",
      "data.js",       "index.html",    "saving.js",   "style.css",   "t/",
      "t/000001.jpg",  "t/000002.jpg"};
  // The vectors are compared in order, so a new report file has to be entered at its sorted place,
  // and a folder with its trailing slash.
  EXPECT_EQ(test::namesOf(test::snapshotOf(rep)), names);
  std::string listed = "vesko report files\n";
  // Starts at 1 because the marker, first in the list, does not list itself.
  for (size_t i = 1; i < names.size(); ++i) listed += names[i] + "\n";
  EXPECT_EQ(readText(rep + "/" + kReportMarker), listed);
  EXPECT_NE(readText(rep + "/d/index.js").find("\"pictures\":2"), std::string::npos);
}

TEST(ReportFolder, AReportFolderOfAnEarlierVersionIsTakenWhenItHoldsOnlyItsNames) {
  // Earlier versions wrote the marker "vesko report" and listed nothing.
  test::TempDir dir;
  copySamples(dir.path());
  const std::string rep = dir.file("rep");
  test::createDirectories(rep + "/t");
  test::createDirectories(rep + "/d");
  test::writeFile(rep + "/" + kReportMarker, std::string("vesko report\n"));
  // The run below writes two pictures, so 000123.jpg and c00007.js have no successor and must be
  // removed, while index.html must be replaced.
  for (const char* name : {"index.html", "app.js", "t/000001.jpg", "t/000123.jpg", "d/c00007.js"})
    test::writeFile(rep + "/" + name, std::string("old"));
  const test::RunResult r = runVesko({"--html=rep", "harbour.jpg", "harbour-copy.jpg"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(exists(rep + "/t/000123.jpg"));
  EXPECT_FALSE(exists(rep + "/d/c00007.js"));
  // rfind with position 0 can match only at the start, so this tests the marker's first line and
  // leaves the list after it open.
  EXPECT_EQ(readText(rep + "/" + kReportMarker).rfind("vesko report files\n", 0), 0u);
  EXPECT_NE(readText(rep + "/index.html"), "old");
}

TEST(ReportFolder, AReportFolderHoldingAnythingItsMarkerDoesNotListIsRefusedUntouched) {
  struct Case {
    const char* what;
    // With nullptr the marker written by the first run stays, so the file is judged against a real
    // list.
    const char* marker;  // the marker's text
    const char* file;    // a file put into the folder ("x/" a folder)
    const char* shown;   // what the refusal names
  } cases[] = {
      {"a file of the user's", nullptr, "notes.txt", "notes.txt"},
      {"a thumbnail this report did not write", nullptr, "t/000009.jpg", "t/000009.jpg"},
      {"a file in the thumbnails' folder", nullptr, "t/notes.txt", "t/notes.txt"},
      {"a folder in the data's folder", nullptr, "d/sub/", "d/sub"},
      {"a folder of the user's", nullptr, "mine/", "mine"},
      {"a name of no report by an earlier marker", "vesko report\n", "notes.txt", "notes.txt"},
      {"a marker listing a name no report writes", "vesko report files\nnotes.txt\n",
       "notes.txt", ".vesko-report"},
      {"a marker of no known kind", "their report\n", "index.html", ".vesko-report"},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    copySamples(dir.path());
    const std::string rep = dir.file("rep");
    ASSERT_EQ(runVesko({"--html=rep", "harbour.jpg", "harbour-copy.jpg"}, dir.path()).status, 0);
    // Must come after the first run, which writes a marker of its own, and before the snapshot.
    if (c.marker != nullptr) test::writeFile(rep + "/" + kReportMarker, std::string(c.marker));
    const std::string file = c.file;
    if (file.back() == '/')
      test::createDirectories(rep + "/" + file);
    else
      test::writeFile(rep + "/" + file, std::string("mine"));
    // Taken after the foreign file is in place, so that file too must survive the refused run.
    const test::FolderSnapshot before = test::snapshotOf(rep);
    const test::RunResult r = runVesko({"--html=rep", "dunes.jpg", "tower.jpg"}, dir.path());
    EXPECT_EQ(r.status, 1) << c.what;
    std::string shown = c.shown;
    // The refusal shows the path with the platform's separator: where that is a backslash,
    // t/notes.txt is expected as t\notes.txt.
    for (char& ch : shown)
      if (ch == '/') ch = kDirectorySeparator;
    // Compares the whole error stream, so any further line fails as well.
    EXPECT_EQ(r.err, "ERROR: --html: rep is not a report folder (" + shown +
                         " in it is not the report's); give a new or empty folder\n") << c.what;
    EXPECT_EQ(test::snapshotOf(rep), before) << c.what;
  }
}

TEST(ReportFolder, AFolderTheToolDidNotWriteIsRefusedUntouched) {
  test::TempDir dir;
  copySamples(dir.path());
  test::createDirectories(dir.file("theirs"));
  test::writeFile(dir.file("theirs/index.html"), std::string("their page"));
  test::writeFile(dir.file("plain-file"), std::string("x"));
  // An existing folder without a marker is accepted as long as it is empty.
  test::createDirectories(dir.file("empty"));
  struct Case {
    const char* option;
    int status;
    const char* message;
  } cases[] = {
      {"--html=theirs", 1, "is not a report folder"},
      {"--html=plain-file", 1, "is not a report folder"},
      {"--html=missing/rep", 1, "cannot create the folder"},
      {"--html=", 1, "needs a folder"},
      {"--html=empty", 0, nullptr},
  };
  for (const Case& c : cases) {
    const test::RunResult r = runVesko({c.option, "harbour.jpg", "harbour-copy.jpg"}, dir.path());
    EXPECT_EQ(r.status, c.status) << c.option << "\n" << r.err;
    // An accepted run also writes to the error stream, so the one-line check applies to refusals
    // alone.
    if (c.message == nullptr) continue;
    EXPECT_EQ(r.out, "") << c.option;
    EXPECT_EQ(test::linesOf(r.err).size(), 1u) << c.option << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.option << "\n" << r.err;
  }
  EXPECT_EQ(readText(dir.file("theirs/index.html")), "their page");
  EXPECT_FALSE(exists(dir.file("theirs/t")));
  EXPECT_FALSE(exists(dir.file("theirs/") + kReportMarker));
  EXPECT_EQ(readText(dir.file("plain-file")), "x");
  EXPECT_TRUE(exists(dir.file("empty/index.html")));
}

TEST(ReportFolder, TheRunSaysWhereThePageIsBeforeItsTimings) {
  test::TempDir dir;
  copySamples(dir.path());
  // The cases below need this parent, because a report folder is not created together with a
  // missing parent.
  test::createDirectories(dir.file("sub"));
  const std::string sep(1, kDirectorySeparator);
  struct Case {
    std::string option;
    std::string line;
  } cases[] = {
      {"--html=rep", "report written to rep/index.html\n"},
      {"--html=sub/rep/", "report written to sub/rep/index.html\n"},
      {"--html=sub" + sep + "two" + sep, "report written to sub" + sep + "two" + sep + "index.html\n"},
  };
  for (const Case& c : cases) {
    const test::RunResult r = runVesko({c.option, "harbour.jpg", "harbour-copy.jpg"}, dir.path());
    ASSERT_EQ(r.status, 0) << c.option << "\n" << r.err;
    EXPECT_EQ(r.out, "");
    // The line ends in a newline, so "\toutput:" must open the very next line; anything printed
    // between the two fails.
    EXPECT_NE(r.err.find(c.line + "\toutput:"), std::string::npos) << c.option << "\n" << r.err;
  }
  // A refused folder gets its refusal alone.
  test::writeFile(dir.file("plain-file"), std::string("x"));
  const test::RunResult refused = runVesko({"--html=plain-file", "harbour.jpg"}, dir.path());
  EXPECT_EQ(refused.err.find("report written"), std::string::npos) << refused.err;
}

#ifndef _WIN32
TEST(ReportFolder, AFolderNameEndingInABackslashHoldsTheWholeReport) {
  // A '\' ends no directory of a POSIX name: the report goes inside the
  // folder so named, nothing beside it.
  test::TempDir dir;
  copySamples(dir.path());
  ASSERT_EQ(runVesko({"--html=rep\\", "harbour.jpg", "harbour-copy.jpg"}, dir.path()).status, 0);
  const std::string rep = dir.file("rep\\");
  EXPECT_TRUE(exists(rep + "/index.html"));
  EXPECT_TRUE(exists(rep + "/" + kReportMarker));
  EXPECT_TRUE(exists(rep + "/t/000001.jpg"));
  EXPECT_TRUE(exists(rep + "/d/index.js"));
  // This file would appear if the backslash were taken for a separator and the page's name simply
  // appended to the folder's.
  EXPECT_FALSE(exists(dir.file("rep\\index.html")));
  EXPECT_FALSE(exists(dir.file("rep\\t")));
}
#endif

}  // namespace
}  // namespace vesko
