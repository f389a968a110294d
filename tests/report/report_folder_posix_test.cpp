// A report folder with a link planted in it, at every depth: the run refuses
// it with one line and nothing in it or behind the link changes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "args/own_folders.h"
#include "report/folder_snapshot.h"
#include "report/report_writer.h"
#include "support/test_support.h"

namespace vesko {
namespace {

namespace fs = std::filesystem;
using test::runVesko;

const std::string kSamples = VESKO_SAMPLES_DIR;

// A folder with two pictures, a report of them in rep/, and pictures and
// files of the user's that a link can point to: photos/ holds files named as
// a report's thumbnails and data, so that a report written through a link
// would overwrite or remove them.
void makeTree(test::TempDir& dir) {
  const std::vector<uint8_t> picture = test::readFile(kSamples + "/harbour.jpg");
  test::writeFile(dir.file("harbour.jpg"), picture);
  test::writeFile(dir.file("harbour-copy.jpg"), picture);
  ASSERT_EQ(runVesko({"-a", "--html=rep", "harbour.jpg", "harbour-copy.jpg"}, dir.path()).status, 0);
  test::createDirectories(dir.file("photos"));
  for (const char* name : {"000001.jpg", "000002.jpg", "000003.jpg", "index.js", "c00001.js"})
    test::writeFile(dir.file("photos/") + name, picture);
  test::writeFile(dir.file("notes.txt"), std::string("the user's notes"));
}

void plant(const std::string& target, const std::string& link) {
  std::error_code ec;
  fs::remove_all(link, ec);
  fs::create_symlink(target, link);
}

TEST(ReportFolderLinks, AFolderWithALinkAtAnyDepthIsRefusedAndNothingChanges) {
  struct Case {
    const char* html;    // the --html folder
    const char* link;    // planted in place of this name
    const char* target;  // pointing here
    const char* reason;  // the refusal's words in parentheses
  } cases[] = {
      {"rep", "rep", "real", "it is a link"},
      {"rep/", "rep", "real", "it is a link"},
      {"rep", "rep/t", "../photos", "t in it is a link"},
      {"rep", "rep/d", "../photos", "d in it is a link"},
      {"rep", "rep/index.html", "../notes.txt", "index.html in it is a link"},
      {"rep", "rep/t/000001.jpg", "../../photos/000001.jpg", "t/000001.jpg in it is a link"},
      {"rep", "rep/t/000002.jpg", "../../made-through-a-link.jpg",
       "t/000002.jpg in it is a link"},
      {"rep", "rep/.vesko-report", "../notes.txt", ".vesko-report in it is a link"},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    makeTree(dir);
    // The folder itself a link: its target is a report folder, which would
    // be taken if the link were followed.
    if (std::string(c.target) == "real") fs::rename(dir.file("rep"), dir.file("real"));
    plant(c.target, dir.file(c.link));
    const test::FolderSnapshot before = test::snapshotOf(dir.path());
    const test::RunResult r = runVesko({std::string("--html=") + c.html, "harbour.jpg"}, dir.path());
    EXPECT_EQ(r.status, 1) << c.link;
    EXPECT_EQ(r.err, std::string("ERROR: --html: ") + c.html + " is not a report folder (" +
                         c.reason + "); give a new or empty folder\n") << c.link;
    EXPECT_EQ(test::snapshotOf(dir.path()), before) << c.link;
    EXPECT_FALSE(fs::exists(dir.file("made-through-a-link.jpg"))) << c.link;
  }
}

TEST(ReportFolderLinks, ALinkPlantedWhileTheRunLoadsIsFoundBeforeAnythingIsWritten) {
  // The folder is looked at again when the report is written.
  test::TempDir dir;
  makeTree(dir);
  std::FILE* err = std::tmpfile();
  ASSERT_NE(err, nullptr);
  ASSERT_TRUE(prepareReportDir(dir.file("rep"), err));
  plant("../photos", dir.file("rep/t"));
  const test::FolderSnapshot before = test::snapshotOf(dir.path());
  ReportSettings settings;
  settings.dir = dir.file("rep");
  EXPECT_FALSE(writeReport({}, settings, err));
  std::fclose(err);
  EXPECT_EQ(test::snapshotOf(dir.path()), before);
}

}  // namespace
}  // namespace vesko
