// The cmd form of the quarantine run by cmd itself: the copies that are not
// kept go below the folder with their bytes, names with '%', '&', '^', '!'
// and parentheses included, and the run's undo file puts everything back.
// Two runs with opposite rules undo in either order; a folder the scripts
// did not make is refused; a keeper gone before the script runs holds its
// sub-group in place; undo fails on a file in the way.
#include <direct.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e/quarantine_fixture.h"
#include "support/test_support.h"
#include "support/test_support_win32.h"

namespace vesko {
namespace {

namespace fs = std::filesystem;
using test::Files;
using test::filesBelow;


// Runs a batch file (a relative name without spaces) in `dir` through cmd;
// its exit status.
int runBatch(const std::string& dir, const std::string& batch) {
  char previous[4096];
  // The working directory belongs to the whole process, so it is saved first; a path that does not
  // fit the buffer, or a folder that cannot be entered, gives -1 with nothing run.
  if (!_getcwd(previous, sizeof previous) || _chdir(dir.c_str()) != 0) return -1;
  // Standard error goes to batch.err inside `dir` itself, which is why callers drop that name from
  // a listing before comparing it.
  const int status = std::system((batch + " >nul 2>batch.err").c_str());
  // Without the way back, the process would still stand in the temporary folder, and Windows does
  // not remove a folder that is some process's current one.
  _chdir(previous);
  return status;
}

TEST(QuarantineCmd, CmdMovesTheCopiesAsideAndUndoPutsThemBack) {
  test::TempDir dir;
  const std::string pics = dir.file("pics");
  test::createDirectories(pics + "/sub dir");
  const test::Bitmap scene = test::scene(320, 240, 51);
  const std::vector<uint8_t> mid = test::encodeJpeg(scene);
  // At 640x480 this one beats the four 320x240 copies under --keep=pixels, so it is the single
  // keeper of the group.
  test::writeFile(pics + "/big.jpg", test::encodeJpeg(test::resized(scene, 640, 480)));
  for (const char* name : {"sub dir/small%x%.jpg", "a&b (1).jpg", "caret^!.jpg", "mid.jpg"})
    test::writeFile(pics + "/" + name, mid);
  // A different scene with no copy, so no rule may touch it.
  test::writeFile(pics + "/lone.jpg", test::encodeJpeg(test::scene(120, 90, 52)));
  const Files original = filesBelow(pics);

  const test::RunResult r = test::runVeskoRaw(
      {"--keep=pixels", "--quarantine-cmd=q", "*.jpg", "sub dir\\*.jpg"}, pics);
  ASSERT_EQ(r.status, 0) << r.err;
  // Written beside pics, not in it, so that the script does not show up in the listings of pics.
  test::writeFile(dir.file("q.cmd"), r.out);

  ASSERT_EQ(runBatch(pics, "..\\q.cmd"), 0) << r.out;
  Files now = filesBelow(pics);
  now.erase("batch.err");
  for (const auto& [name, bytes] : original) {
    SCOPED_TRACE(name);
    if (name == "big.jpg" || name == "lone.jpg") {
      EXPECT_EQ(now[name], bytes);
    } else {
      EXPECT_EQ(now.count(name), 0u);
      // The relative path is kept below the folder: "sub dir/small%x%.jpg" becomes "q/sub
      // dir/small%x%.jpg".
      EXPECT_EQ(now["q/" + name], bytes);
    }
  }

  ASSERT_EQ(runBatch(pics, "q\\undo-1.cmd"), 0);
  now = filesBelow(pics);
  now.erase("batch.err");
  // The erase count checks that the file exists and also takes it out, so what remains must equal
  // the first listing.
  ASSERT_EQ(now.erase("q/undo-1.cmd"), 1u);
  ASSERT_EQ(now.erase("q/.vesko-quarantine"), 1u);
  EXPECT_EQ(now, original);
  // filesBelow lists files only; an empty folder left behind would not show in the comparison
  // above.
  EXPECT_FALSE(fs::exists(pics + "/q/sub dir"));
}

struct Ran {
  // Stays -1 when the folder cannot be entered and nothing was run.
  int status = -1;
  std::string out, err;
};

// Runs a batch file in `dir` through cmd, its output kept beside `dir`.
// (Each message line of cmd ends with the space before its redirection.)
Ran runCmd(const std::string& dir, const std::string& batch) {
  char previous[4096];
  Ran ran;
  if (!_getcwd(previous, sizeof previous) || _chdir(dir.c_str()) != 0) return ran;
  // Both paths are relative to the folder just entered, so the output lands one level above it
  // and, unlike batch.err, needs no erasing from the listings.
  ran.status = std::system((batch + " >..\\cmd.out 2>..\\cmd.err").c_str());
  _chdir(previous);
  for (auto [name, text] : {std::pair{"/../cmd.out", &ran.out}, std::pair{"/../cmd.err", &ran.err}}) {
    const std::vector<uint8_t> bytes = test::readFile(dir + name);
    // Carriage returns are dropped so that expected texts can end in a plain "\n".
    for (uint8_t c : bytes)
      if (c != '\r') text->push_back(static_cast<char>(c));
  }
  return ran;
}

class QuarantineCmdRounds : public ::testing::Test {
 protected:
  void SetUp() override {
    pics = root.file("pics");
    // The either-order test calls SetUp again for its second pass; this clears the first pass's
    // files and its q folder, so undo numbering starts from 1 again.
    fs::remove_all(pics);
    test::writeRoundsLibrary(pics);
    original = filesBelow(pics);
  }

  // Writes the script of a run to ..\NAME and runs it.
  Ran quarantine(const std::vector<std::string>& args, const std::string& name) {
    const test::RunResult r = test::runVeskoRaw(args, pics);
    EXPECT_EQ(r.status, 0) << r.err;
    test::writeFile(root.file(name), r.out);
    return runCmd(pics, "..\\" + name);
  }

  test::TempDir root;
  std::string pics;
  Files original;
};

TEST_F(QuarantineCmdRounds, TwoRunsWithOppositeRulesUndoInEitherOrder) {
  for (const bool inOrder : {true, false}) {
    SCOPED_TRACE(inOrder ? "newest undo first" : "oldest undo first");
    SetUp();
    // x/a.jpg is dated 1000001000 and x/y/b.jpg 1000002000, so keeping the oldest sends x/y/b.jpg
    // away.
    const Ran first =
        quarantine({"--keep=oldest", "--quarantine-cmd=q", "x\\a.jpg", "x\\y\\b.jpg"}, "1.cmd");
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, "Set aside into \"q\"; \"q\\undo-1.cmd\" puts the files back.\n");
    // The search passes over q, so b.jpg does not count here. Of what is in place, c.jpg is newer
    // than x/a.jpg and two.jpg newer than one.jpg, so x/a.jpg and one.jpg go.
    const Ran second = quarantine({"--keep=newest", "--quarantine-cmd=q", "**.jpg"}, "2.cmd");
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(second.out, "Set aside into \"q\"; \"q\\undo-2.cmd\" puts the files back.\n");
    Files now = filesBelow(pics);
    EXPECT_EQ(now["c.jpg"], original["c.jpg"]);
    EXPECT_EQ(now["q/x/a.jpg"], original["x/a.jpg"]);
    EXPECT_EQ(now["q/x/y/b.jpg"], original["x/y/b.jpg"]);
    EXPECT_EQ(now["q/one.jpg"], original["one.jpg"]);

    // The two runs moved different files, so neither undo depends on the other having run.
    for (const char* undo : inOrder ? std::vector<const char*>{"undo-2.cmd", "undo-1.cmd"}
                                    : std::vector<const char*>{"undo-1.cmd", "undo-2.cmd"}) {
      const Ran ran = runCmd(pics, std::string("q\\") + undo);
      EXPECT_EQ(ran.status, 0) << undo << ": " << ran.err;
      EXPECT_EQ(ran.err, "") << undo;
    }
    now = filesBelow(pics);
    for (const char* own : {"q/.vesko-quarantine", "q/undo-1.cmd", "q/undo-2.cmd"})
      EXPECT_EQ(now.erase(own), 1u) << own;
    EXPECT_EQ(now, original);
    EXPECT_FALSE(fs::exists(pics + "/q/x")) << "folders left below q";
  }
}

TEST_F(QuarantineCmdRounds, AFolderTheScriptsDidNotMakeIsRefused) {
  struct Case {
    const char* what;
    // Returns false when the system could not make the planted item, which skips the case instead
    // of failing it.
    bool (*plant)(const std::string& pics, const std::string& elsewhere);
    const char* message;
  };
  const Case cases[] = {
      {"a link to a folder",
       [](const std::string& pics, const std::string& elsewhere) {
         std::error_code error;
         // The overload with an error code does not throw where links are not permitted.
         fs::create_directory_symlink(elsewhere, pics + "/q", error);
         return !error;
       },
       "\"q\" : a link, nothing set aside \n"},
      {"a planted undo.cmd",
       [](const std::string& pics, const std::string&) {
         test::createDirectories(pics + "/q");
         test::writeFile(pics + "/q/undo.cmd", std::string("echo pwned>pwned\r\n"));
         return true;
       },
       "\"q\" : not empty and not a quarantine folder, nothing set aside \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // For a link, remove_all takes away the link itself and leaves its target alone.
    fs::remove_all(pics + "/q");
    fs::remove_all(root.file("elsewhere"));
    test::createDirectories(root.file("elsewhere"));
    if (!c.plant(pics, root.file("elsewhere"))) {
      // Wine makes no links; a link from the other side was seen refused.
      std::printf("%s: the system made none, case passed over\n", c.what);
      continue;
    }
    // Taken after planting, so the later comparison shows that a refused script changed nothing.
    const Files planted = filesBelow(pics);
    const Ran ran = quarantine({"--keep=pixels", "--quarantine-cmd=q", "**.jpg"}, "q.cmd");
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, c.message);
    EXPECT_EQ(filesBelow(pics), planted);
    // Nothing may have been moved through the link into its target.
    EXPECT_TRUE(fs::is_empty(root.file("elsewhere")));
  }
  // In a marked folder an undo file of another run is left as it is.
  fs::remove_all(pics + "/q");
  test::createDirectories(pics + "/q");
  test::writeFile(pics + "/q/.vesko-quarantine", std::string());
  // With undo-1.cmd taken, the script must go on to undo-2.cmd.
  test::writeFile(pics + "/q/undo-1.cmd", std::string("echo pwned>pwned\r\n"));
  const Ran ran = quarantine({"--keep=pixels", "--quarantine-cmd=q", "**.jpg"}, "q.cmd");
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "Set aside into \"q\"; \"q\\undo-2.cmd\" puts the files back.\n");
  const std::vector<uint8_t> kept = test::readFile(pics + "/q/undo-1.cmd");
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "echo pwned>pwned\r\n");
}

TEST_F(QuarantineCmdRounds, AKeeperGoneHoldsItsSubGroupInPlace) {
  // The three copies of the first scene tie at 320x240, so the date decides and x/a.jpg is the
  // keeper; in the other pair one.jpg wins by its pixels.
  const test::RunResult r =
      test::runVeskoRaw({"--keep=pixels,oldest", "--quarantine-cmd=q", "**.jpg"}, pics);
  ASSERT_EQ(r.status, 0) << r.err;
  test::writeFile(root.file("q.cmd"), r.out);
  // Removed between writing the script and running it, so only the script's own check can notice.
  fs::remove(pics + "/x/a.jpg");
  const Ran ran = runCmd(pics, "..\\q.cmd");
  // Files held in place are reported but do not make the script fail.
  ASSERT_EQ(ran.status, 0) << ran.err;
  // Taken from the first listing, since the file itself is gone by now.
  const std::string size = std::to_string(original["x/a.jpg"].size());
  for (const char* name : {"x\\y\\b.jpg", "c.jpg"}) {
    std::string line = "\"";
    line.append(name).append("\" : \"x\\a.jpg\", the copy kept, is not the file of ");
    line.append(size).append(" bytes the run saw; left in place \n");
    EXPECT_NE(ran.err.find(line), std::string::npos) << ran.err;
  }
  EXPECT_EQ(test::readFile(pics + "/x/y/b.jpg"), original["x/y/b.jpg"]);
  EXPECT_EQ(test::readFile(pics + "/c.jpg"), original["c.jpg"]);
  // The missing keeper holds back its own sub-group only.
  EXPECT_EQ(test::readFile(pics + "/q/two.jpg"), original["two.jpg"]);
}

TEST_F(QuarantineCmdRounds, UndoMakesAGoneFolderAgainAndFailsOnAFileInTheWay) {
  const Ran run = quarantine({"--keep=oldest", "--quarantine-cmd=q", "**.jpg"}, "q.cmd");
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(test::readFile(pics + "/q/x/y/b.jpg"), original["x/y/b.jpg"]);
  // fs::remove takes only an empty folder; x/y is empty because b.jpg, its one file, was just set
  // aside.
  fs::remove(pics + "/x/y");
  test::writeFile(pics + "/c.jpg", std::string("new"));
  const Ran undo = runCmd(pics, "q\\undo-1.cmd");
  // One file that cannot go back makes the status 1, yet the others are still restored, as b.jpg
  // shows.
  EXPECT_EQ(undo.status, 1);
  EXPECT_EQ(undo.err, "\"c.jpg\" : a file is in the way, not put back \n");
  EXPECT_EQ(test::readFile(pics + "/x/y/b.jpg"), original["x/y/b.jpg"]);
  // The blocked copy stays in q, so its bytes are not lost.
  EXPECT_EQ(test::readFile(pics + "/q/c.jpg"), original["c.jpg"]);
  EXPECT_FALSE(fs::exists(pics + "/q/x"));
}

}  // namespace
}  // namespace vesko
