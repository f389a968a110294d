// Odd names and files through the whole program where only POSIX systems
// can set the scene: a response file naming a file with a double quote, a
// link whose target is gone, files and directories another user cannot
// read or write, and link loops under "**".
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "args/own_folders.h"
#include "e2e/odd_names.h"
#include "support/test_support.h"
#include "support/test_support_posix.h"

namespace vesko {
namespace {

namespace fs = std::filesystem;
using test::OddNames;
using test::RunResult;
using test::TempDir;

TEST_F(OddNames, ResponseFileNamesOddAndMissingFiles) {
  // Quoting keeps spaces, a doubled quote gives a quote; a name that is not
  // there any more is reported and the run goes on.
  test::writeFile(dir.file("list.txt"),
                  "\"my photo.jpg\" gone.jpg\n"
                  "\"say \"\"cheese\"\"\".jpg\n"
                  "\"sub dir/in sub.jpg\"\n");
  const RunResult r = run({"@list.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string errorLine = "gone.jpg : file load error\n";
  ASSERT_EQ(r.out.substr(0, errorLine.size()), errorLine) << r.out;
  const std::string listing = r.out.substr(errorLine.size());
  for (const char* line : {"\"my photo.jpg\"\n", "\"say \"cheese\".jpg\"\n", "\"sub dir\\in sub.jpg\"\n"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(test::occurrences(listing, line), 1u) << listing;
  }
  EXPECT_EQ(test::occurrences(listing, "\n"), 3u) << listing;
}

TEST(OddFiles, FileGoneBeforeLoadingIsReportedAndTheRunGoesOn) {
  // A link whose target is gone is still found by the wildcard, like a file
  // deleted between the expansion and its loading.
  TempDir dir;
  const std::vector<uint8_t> picture = test::encodeJpeg(test::scene(64, 48, 12));
  test::writeFile(dir.file("a.jpg"), picture);
  test::writeFile(dir.file("c.jpg"), picture);
  fs::create_symlink(dir.file("deleted.jpg"), dir.file("b.jpg"));
  const RunResult r = test::runVesko({"*.jpg"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "b.jpg : file load error\n\"a.jpg\"\n\"c.jpg\"\n");
  EXPECT_NE(r.err.find("\tload          3 images.\n"), std::string::npos) << r.err;
}

// The tree below is handed to an unprivileged user and the program runs as
// that user, so that permissions apply also when the tests run as root.
class Unprivileged : public ::testing::Test {
 protected:
  void prepare() {
    test::giveTreeToUnprivilegedUser(dir.path());
    if (!test::unprivilegedCanReach(dir.path()))
      GTEST_SKIP() << "the temporary directory is out of an unprivileged user's reach";
    if (!test::unprivilegedCanRunVesko())
      GTEST_SKIP() << "the built binary is out of an unprivileged user's reach";
  }
  RunResult run(const std::vector<std::string>& args) {
    return test::runVeskoWith(args, dir.path(), [] { test::dropRootRights(); });
  }
  TempDir dir;
};

TEST_F(Unprivileged, UnreadableFileIsALoadErrorAndTheRunGoesOn) {
  const std::vector<uint8_t> picture = test::encodeJpeg(test::scene(64, 48, 13));
  for (const char* name : {"a.jpg", "locked.jpg", "z.jpg"}) test::writeFile(dir.file(name), picture);
  prepare();
  if (IsSkipped()) return;
  ASSERT_EQ(chmod(dir.file("locked.jpg").c_str(), 0), 0);
  const RunResult r = run({"*.jpg"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "locked.jpg : file load error\n\"a.jpg\"\n\"z.jpg\"\n");
}

TEST_F(Unprivileged, TimestampsPassOverFilesThatCannotBeWritten) {
  const std::vector<uint8_t> picture = test::encodeJpeg(test::scene(64, 48, 14));
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
    test::writeFile(dir.file(name), picture);
    test::setFileStamp(dir.file(name), test::kOldTime);
  }
  prepare();
  if (IsSkipped()) return;
  ASSERT_EQ(chmod(dir.file("b.jpg").c_str(), 0444), 0);
  const int64_t before = test::wallClockSeconds();
  const RunResult r = run({"-t", "*.jpg"});
  const int64_t after = test::wallClockSeconds();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // Three minutes are given out; the read-only file keeps its time, and its
  // minute is used up all the same.
  const test::FileStamp a = test::fileStamp(dir.file("a.jpg"));
  const test::FileStamp b = test::fileStamp(dir.file("b.jpg"));
  const test::FileStamp c = test::fileStamp(dir.file("c.jpg"));
  EXPECT_EQ(b.write.seconds, test::kOldTime);
  EXPECT_EQ(a.write.seconds % 60, 0);
  EXPECT_EQ(c.write.seconds % 60, 0);
  EXPECT_NE(a.write.seconds, c.write.seconds);
  for (const test::FileStamp* t : {&a, &c}) {
    EXPECT_GE(t->write.seconds, before / 60 * 60 - 4 * 60);
    EXPECT_LE(t->write.seconds, after / 60 * 60 - 2 * 60);
  }
  EXPECT_EQ(r.err.find("not rewritten"), std::string::npos) << r.err;
  // With -v the file passed over gets one line on standard error.
  const RunResult verbose = run({"-t", "-v", "*.jpg"});
  EXPECT_EQ(verbose.status, 0) << verbose.err;
  EXPECT_EQ(verbose.out, "");
  EXPECT_EQ(test::occurrences(verbose.err, "not rewritten"), 1u) << verbose.err;
  EXPECT_NE(verbose.err.find("\nb.jpg : file times not rewritten\n"), std::string::npos) << verbose.err;
  EXPECT_EQ(test::fileStamp(dir.file("b.jpg")).write.seconds, test::kOldTime);
}

TEST(OddFiles, PassedOverFolderIsNamedOnOneLine) {
  // The tool's own folder under a name with a newline and a tab: -v names
  // it on one line, its control characters shown as '?'.
  TempDir dir;
  const std::string folder = "new\nline\tfolder";
  fs::create_directories(dir.file(folder));
  test::writeFile(dir.file(folder + "/a.jpg"), test::encodeJpeg(test::scene(64, 48, 16)));
  test::writeFile(dir.file(folder + "/" + kReportMarker), "vesko report\n");
  const RunResult r = test::runVesko({"-v", "**.jpg"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.substr(0, r.err.find("images loading...")),
            "new?line?folder : folder written by vesko, passed over\n");
}

TEST_F(Unprivileged, RecursiveSearchPassesOverUnreadableDirectoriesAndLinkLoops) {
  const std::vector<uint8_t> picture = test::encodeJpeg(test::scene(64, 48, 15));
  for (const char* p : {"top.jpg", "a/one.jpg", "a/b/two.jpg", "closed/hidden.jpg", "z/last.jpg"}) {
    fs::create_directories(fs::path(dir.file(p)).parent_path());
    test::writeFile(dir.file(p), picture);
  }
  fs::create_directory_symlink("..", dir.file("a/b/up"));
  fs::create_directory_symlink(dir.path(), dir.file("a/root"));
  fs::create_directory_symlink("loop", dir.file("loop"));
  prepare();
  if (IsSkipped()) return;
  ASSERT_EQ(chmod(dir.file("closed").c_str(), 0), 0);
  const RunResult r = run({"-a", "**.jpg"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("ERROR"), std::string::npos);
  // Each real file once; the closed directory is passed over silently.
  std::set<std::string> lines;
  size_t count = 0;
  for (size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1, ++count)
    lines.insert(r.out.substr(at, end - at));
  EXPECT_EQ(count, 4u) << r.out;
  EXPECT_EQ(lines, (std::set<std::string>{"\"top.jpg\"", "\"a\\one.jpg\"", "\"a\\b\\two.jpg\"",
                                          "\"z\\last.jpg\""}));
}

}  // namespace
}  // namespace vesko
