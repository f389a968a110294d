// Quarantine scripts run by sh more than once on one library: two runs with
// opposite rules, undone in either order; a copy already set aside is
// never kept nor moved again; a folder the scripts did not make is refused;
// a keeper gone before the script runs holds its sub-group in place; undo
// makes a gone folder again and fails on a file in the way.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "output/quoting.h"
#include "e2e/quarantine_fixture.h"
#include "support/test_support.h"

namespace vesko {
namespace {

namespace fs = std::filesystem;
using test::Files;

Files filesBelow(const std::string& root) { return test::filesBelow(root, true); }


struct Ran {
  int status = -1;
  std::string out, err;
};

// Runs `command` with sh in `cwd`.
Ran runSh(const std::string& command, const std::string& cwd) {
  const std::string out = cwd + "/../sh.out", err = cwd + "/../sh.err";
  const int raw = std::system(("cd " + shellQuoted(cwd) + " && " + command + " >" +
                               shellQuoted(out) + " 2>" + shellQuoted(err))
                                  .c_str());
  Ran ran;
  ran.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128;
  const std::vector<uint8_t> o = test::readFile(out), e = test::readFile(err);
  ran.out.assign(o.begin(), o.end());
  ran.err.assign(e.begin(), e.end());
  return ran;
}

class QuarantineRounds : public ::testing::Test {
 protected:
  void SetUp() override {
    pics = root.file("pics");
    test::writeRoundsLibrary(pics);
    original = filesBelow(pics);
  }

  // Writes the script of a run to ../NAME and runs it.
  Ran quarantine(const std::vector<std::string>& args, const std::string& name) {
    const test::RunResult r = test::runVesko(args, pics);
    EXPECT_EQ(r.status, 0) << r.err;
    test::writeFile(root.file(name), r.out);
    return runSh("sh ../" + name, pics);
  }

  std::vector<uint8_t> bytesOf(const std::string& name) { return original[name]; }

  test::TempDir root;
  std::string pics;
  Files original;
};

TEST_F(QuarantineRounds, TwoRunsWithOppositeRulesUndoInEitherOrder) {
  for (const bool inOrder : {true, false}) {
    SCOPED_TRACE(inOrder ? "newest undo first" : "oldest undo first");
    fs::remove_all(pics);
    SetUp();
    // The first run keeps the oldest of two: x/y/b.jpg goes.
    const Ran first = quarantine({"--keep=oldest", "--quarantine=q", "x/a.jpg", "x/y/b.jpg"}, "1.sh");
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, "Set aside into q; sh q/undo-1.sh puts the files back.\n");
    EXPECT_EQ(test::readFile(pics + "/q/x/y/b.jpg"), bytesOf("x/y/b.jpg"));

    // Named directly, the copy set aside is neither kept nor set aside,
    // though the rule puts it first.
    test::RunResult named =
        test::runVesko({"-j", "--keep=oldest", "c.jpg", "q/x/y/b.jpg"}, pics);
    named.out = test::withoutFacts(named.out);
    EXPECT_NE(named.out.find("\"path\":\"c.jpg\",\"width\":320,\"height\":240,\"size\":" +
                             std::to_string(bytesOf("c.jpg").size()) + ",\"keep\":true}"),
              std::string::npos)
        << named.out;
    EXPECT_NE(named.out.find("\"path\":\"q/x/y/b.jpg\""), std::string::npos) << named.out;
    EXPECT_NE(named.out.find(",\"keep\":null}"), std::string::npos) << named.out;

    // The second run keeps the newest of what is in place: x/a.jpg goes,
    // c.jpg stays, the copy in q stays where it is.
    const Ran second = quarantine({"--keep=newest", "--quarantine=q", "**.jpg"}, "2.sh");
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(second.out, "Set aside into q; sh q/undo-2.sh puts the files back.\n");
    Files now = filesBelow(pics);
    EXPECT_EQ(now["c.jpg"], bytesOf("c.jpg"));
    EXPECT_EQ(now.count("x/a.jpg"), 0u);
    EXPECT_EQ(now["q/x/a.jpg"], bytesOf("x/a.jpg"));
    EXPECT_EQ(now["q/x/y/b.jpg"], bytesOf("x/y/b.jpg"));
    EXPECT_EQ(now["two.jpg"], bytesOf("two.jpg"));
    EXPECT_EQ(now["q/one.jpg"], bytesOf("one.jpg"));

    for (const char* undo : inOrder ? std::vector<const char*>{"undo-2.sh", "undo-1.sh"}
                                    : std::vector<const char*>{"undo-1.sh", "undo-2.sh"}) {
      const Ran ran = runSh(std::string("sh q/") + undo, pics);
      EXPECT_EQ(ran.status, 0) << undo << ": " << ran.err;
      EXPECT_EQ(ran.err, "") << undo;
    }
    now = filesBelow(pics);
    for (const char* own : {"q/.vesko-quarantine", "q/undo-1.sh", "q/undo-2.sh"})
      EXPECT_EQ(now.erase(own), 1u) << own;
    EXPECT_EQ(now, original);
    EXPECT_FALSE(fs::exists(pics + "/q/x")) << "folders left below q";
  }
}

TEST_F(QuarantineRounds, AFolderTheScriptsDidNotMakeIsRefused) {
  struct Case {
    const char* what;
    void (*plant)(const std::string& pics, const std::string& elsewhere);
    const char* message;
  };
  const Case cases[] = {
      {"a link to a folder",
       [](const std::string& pics, const std::string& elsewhere) {
         fs::create_directory_symlink(elsewhere, pics + "/q");
       },
       "q : a link, nothing set aside\n"},
      {"a folder with a file and no marker",
       [](const std::string& pics, const std::string&) {
         test::createDirectories(pics + "/q");
         test::writeFile(pics + "/q/notes.txt", std::string("mine"));
       },
       "q : not empty and not a quarantine folder, nothing set aside\n"},
      {"a planted undo.sh",
       [](const std::string& pics, const std::string&) {
         test::createDirectories(pics + "/q");
         test::writeFile(pics + "/q/undo.sh", std::string("touch pwned\n"));
       },
       "q : not empty and not a quarantine folder, nothing set aside\n"},
      {"a marker that is a link",
       [](const std::string& pics, const std::string& elsewhere) {
         test::createDirectories(pics + "/q");
         test::writeFile(elsewhere + "/marker", std::string("x"));
         fs::create_symlink(elsewhere + "/marker", pics + "/q/.vesko-quarantine");
       },
       "q : not empty and not a quarantine folder, nothing set aside\n"},
      {"a file", [](const std::string& pics,
                    const std::string&) { test::writeFile(pics + "/q", std::string("x")); },
       "q : not a folder, nothing set aside\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root.file("elsewhere"));
    test::createDirectories(root.file("elsewhere"));
    fs::remove_all(pics + "/q");
    c.plant(pics, root.file("elsewhere"));
    const Files planted = filesBelow(pics), elsewhere = filesBelow(root.file("elsewhere"));
    const Ran ran = quarantine({"--keep=pixels", "--quarantine=q", "**.jpg"}, "q.sh");
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, c.message);
    EXPECT_EQ(filesBelow(pics), planted);
    EXPECT_EQ(filesBelow(root.file("elsewhere")), elsewhere);
  }
}

TEST_F(QuarantineRounds, AnUndoFileOfAMarkedFolderIsNeverWrittenTo) {
  // A marked folder holding an undo file the scripts did not write (or
  // one of an earlier run): the run starts the next name, and running it
  // leaves the other file as it was.
  test::createDirectories(pics + "/q");
  test::writeFile(pics + "/q/.vesko-quarantine", std::string());
  const std::string planted = "touch pwned\n";
  test::writeFile(pics + "/q/undo-1.sh", planted);
  ASSERT_EQ(::symlink("../../victim", (pics + "/q/undo-2.sh").c_str()), 0);  // dangling
  const Ran ran = quarantine({"--keep=pixels", "--quarantine=q", "**.jpg"}, "q.sh");
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "Set aside into q; sh q/undo-3.sh puts the files back.\n");
  const std::vector<uint8_t> kept = test::readFile(pics + "/q/undo-1.sh");
  EXPECT_EQ(std::string(kept.begin(), kept.end()), planted);
  EXPECT_FALSE(fs::exists(root.file("victim")));
  const Ran undo = runSh("sh q/undo-3.sh", pics);
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_FALSE(fs::exists(pics + "/pwned"));
  for (const auto& [name, bytes] : original) EXPECT_EQ(test::readFile(pics + "/" + name), bytes) << name;
}

TEST_F(QuarantineRounds, AKeeperGoneOrChangedHoldsItsSubGroupInPlace) {
  struct Case {
    const char* what;
    void (*change)(const std::string& keeper);
  };
  const Case cases[] = {
      {"removed", [](const std::string& keeper) { fs::remove(keeper); }},
      {"rewritten", [](const std::string& keeper) { test::writeFile(keeper, std::string("x")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(pics);
    SetUp();
    // Pixels and then the oldest: x/a.jpg keeps the first scene, one.jpg
    // the second.
    const test::RunResult r =
        test::runVesko({"--keep=pixels,oldest", "--quarantine=q", "**.jpg"}, pics);
    ASSERT_EQ(r.status, 0) << r.err;
    test::writeFile(root.file("q.sh"), r.out);
    c.change(pics + "/x/a.jpg");
    const Ran ran = runSh("sh ../q.sh", pics);
    ASSERT_EQ(ran.status, 0) << ran.err;
    const std::string size = std::to_string(bytesOf("x/a.jpg").size());
    for (const char* name : {"x/y/b.jpg", "c.jpg"}) {
      EXPECT_NE(ran.err.find(std::string(name) + " : x/a.jpg, the copy kept, is not the file of " +
                             size + " bytes the run saw; left in place\n"),
                std::string::npos)
          << ran.err;
      EXPECT_EQ(test::readFile(pics + "/" + name), bytesOf(name));
    }
    // The other sub-group is set aside as before.
    EXPECT_EQ(test::readFile(pics + "/q/two.jpg"), bytesOf("two.jpg"));
    EXPECT_FALSE(fs::exists(pics + "/two.jpg"));
  }
}

TEST_F(QuarantineRounds, UndoMakesAGoneFolderAgainAndFailsOnAFileInTheWay) {
  const Ran run = quarantine({"--keep=oldest", "--quarantine=q", "**.jpg"}, "q.sh");
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(test::readFile(pics + "/q/x/y/b.jpg"), bytesOf("x/y/b.jpg"));
  fs::remove(pics + "/x/y");
  test::writeFile(pics + "/c.jpg", std::string("new"));
  const Ran undo = runSh("sh q/undo-1.sh", pics);
  EXPECT_EQ(undo.status, 1);
  EXPECT_EQ(undo.err, "c.jpg : a file is in the way, not put back\n");
  EXPECT_EQ(test::readFile(pics + "/x/y/b.jpg"), bytesOf("x/y/b.jpg"));
  EXPECT_EQ(test::readFile(pics + "/q/c.jpg"), bytesOf("c.jpg"));
  EXPECT_EQ(test::readFile(pics + "/two.jpg"), bytesOf("two.jpg"));
  EXPECT_FALSE(fs::exists(pics + "/q/x"));
}

}  // namespace
}  // namespace vesko
