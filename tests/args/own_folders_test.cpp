// The wildcard search passes over the folders the tool wrote itself (a
// review page's, a quarantine's), wherever a pattern meets them, and keeps
// a list of them; a file named without a wildcard is passed on.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "args/expand_test_support.h"
#include "args/own_folder_check.h"
#include "args/own_folders.h"
#include "support/test_support.h"

namespace vesko {
namespace {

namespace fs = std::filesystem;
using test::InDirectory;
using test::TempDir;
using test::writeFile;
using Texts = std::vector<std::string>;

class OwnFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* p : {"top.jpg", "rep/r.jpg", "rep/t/1.jpg", "lib/vesko-quarantine/sub/z.jpg",
                          "lib/k.jpg", "lib/deeper/d.jpg"}) {
      fs::create_directories(fs::path(dir.file(p)).parent_path());
      writeFile(dir.file(p), "x");
    }
    writeFile(dir.file(std::string("rep/") + kReportMarker), "vesko report\n");
    writeFile(dir.file(std::string("lib/vesko-quarantine/") + kQuarantineMarker), "");
  }
  TempDir dir;
};

TEST_F(OwnFolders, PassedOverWhereverAPatternMeetsThem) {
  InDirectory here(dir.path());
  const std::string rep = test::keptPath("rep");
  const std::string quarantine = test::keptPath("lib\\vesko-quarantine");
  struct Case {
    Texts args;
    Texts files;
    Texts passedOver;
  };
  const Case cases[] = {
      {{"**.jpg"}, {"top.jpg", "lib\\k.jpg", "lib\\deeper\\d.jpg"}, {quarantine, rep}},
      {{"lib/**.jpg"}, {"lib\\k.jpg", "lib\\deeper\\d.jpg"}, {quarantine}},
      // The pattern's own folder is searched like any other.
      {{"rep/*.jpg"}, {}, {rep}},
      {{"rep/**.jpg"}, {}, {rep}},
      {{"lib/vesko-quarantine/**.jpg"}, {}, {quarantine}},
      // A folder below a marked one holds no marker of its own.
      {{"rep/t/*.jpg"}, {"rep\\t\\1.jpg"}, {}},
      // Named without a wildcard: passed on as it stands.
      {{"rep/r.jpg", "lib/vesko-quarantine/sub/z.jpg"},
       {"rep\\r.jpg", "lib\\vesko-quarantine\\sub\\z.jpg"},
       {}},
      // Each folder is named once, however many patterns meet it.
      {{"**.jpg", "--ref=**.jpg", "rep/*"},
       {"top.jpg", "lib\\k.jpg", "lib\\deeper\\d.jpg", "--ref=top.jpg", "--ref=lib\\k.jpg",
        "--ref=lib\\deeper\\d.jpg"},
       {quarantine, rep}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    Texts argv = {"vesko"};
    for (const std::string& a : c.args) argv.push_back(test::keptPath(a));
    const test::Expansion e = test::expandTexts(argv);
    ASSERT_EQ(e.status, 0) << e.err;
    EXPECT_EQ(e.err, "");
    EXPECT_EQ(Texts(e.args.begin() + 1, e.args.end()), test::keptPaths(c.files));
    EXPECT_EQ(e.passedOver, test::keptPaths(c.passedOver));
  }
}

TEST_F(OwnFolders, CurrentDirectoryMarkedIsPassedOverAsDot) {
  InDirectory here(dir.file("rep"));
  const test::Expansion e = test::expandTexts({"vesko", "*.jpg", "r.jpg"});
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(e.args, (Texts{"vesko", "r.jpg"}));
  EXPECT_EQ(e.passedOver, Texts{"."});
}

TEST(OwnFolderCheck, AnyEntryUnderAMarkersNameMarksTheFolder) {
  TempDir dir;
  fs::create_directories(dir.file("a/" + std::string(kQuarantineMarker)));  // a directory
  fs::create_directories(dir.file("b"));
  fs::create_directories(dir.file("c"));
  writeFile(dir.file("a/x.jpg"), "x");
  writeFile(dir.file("b/.VESKO-REPORT"), "");  // letters in another case
  writeFile(dir.file("b/y.jpg"), "x");
  writeFile(dir.file("c/vesko-report"), "");  // not a marker's name
  writeFile(dir.file("c/z.jpg"), "x");
  InDirectory here(dir.path());
  const test::Expansion e = test::expandTexts({"vesko", "**.jpg"});
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(e.args, (Texts{"vesko", test::keptPath("c\\z.jpg")}));
  EXPECT_EQ(e.passedOver, (Texts{"a", "b"}));
}

TEST(OwnFolderCheck, MarkerNames) {
  EXPECT_TRUE(isOwnMarkerName(kReportMarker));
  EXPECT_TRUE(isOwnMarkerName(kQuarantineMarker));
  EXPECT_TRUE(isOwnMarkerName(".Vesko-Quarantine"));
  EXPECT_FALSE(isOwnMarkerName(".vesko-report.jpg"));
  EXPECT_FALSE(isOwnMarkerName(".vesko-repor"));
  EXPECT_FALSE(isOwnMarkerName(""));
}

TEST(OwnFolderCheck, FolderOfPrefix) {
  EXPECT_EQ(folderOfPrefix(""), ".");
  EXPECT_EQ(folderOfPrefix("a/b/"), "a/b");
  EXPECT_EQ(folderOfPrefix("/"), "/");
}

}  // namespace
}  // namespace vesko
