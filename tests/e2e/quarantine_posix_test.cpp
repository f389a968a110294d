// The quarantine script run by sh on a folder of generated copies: only
// the keepers stay in place, every other file lands under the folder with
// its bytes, and the undo file puts everything back, also after a script that
// was stopped half-way. Names: a quote, a newline, a leading '-', bytes
// that are not UTF-8; a hard link of a keeper and one of a set-aside file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e/quarantine_fixture.h"
#include "output/quarantine_lines.h"
#include "output/quoting.h"
#include "support/test_support.h"

namespace vesko {
namespace {

namespace fs = std::filesystem;
using test::Files;
using test::filesBelow;

const std::string kDir = "q";


struct Shell {
  int status = -1;
  std::string err;
};

// Runs `command` with sh in `cwd`, standard error kept.
Shell runSh(const std::string& command, const std::string& cwd, const std::string& errFile) {
  const std::string line = "cd " + shellQuoted(cwd) + " && " + command + " 2>" +
                           shellQuoted(errFile) + " >/dev/null";
  const int raw = std::system(line.c_str());
  Shell result;
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128;
  const std::vector<uint8_t> err = test::readFile(errFile);
  result.err.assign(err.begin(), err.end());
  return result;
}

class Quarantine : public ::testing::Test {
 protected:
  // The copies of one scene, two of another and a lone picture. With
  // pixels first, "a/big.jpg" and its hard link "big-link.jpg" are the
  // keepers of the first sub-group (one of them by the rules, the other as
  // the same file), "b/one.jpg" of the second.
  void SetUp() override {
    pics = root.file("pics");
    test::createDirectories(pics);
    const test::Bitmap scene = test::scene(320, 240, 41);
    const std::vector<uint8_t> mid = test::encodeJpeg(scene, 90);
    const test::Bitmap other = test::scene(200, 150, 42);
    const Files files = {
        {"a/big.jpg", test::encodeJpeg(test::resized(scene, 640, 480), 90)},
        {"small.jpg", test::encodeJpeg(test::resized(scene, 160, 120), 90)},
        {"mid.jpg", mid},
        {"recompressed.jpg", test::encodeJpeg(scene, 40)},
        {"turned.jpg", test::encodeJpeg(test::turnedBitmap(scene, 5), 90)},
        {"it's.jpg", mid},
        {"new\nline.jpg", mid},
        {"-dash.jpg", mid},
        {"d\xff\xfe/latin\xe9.jpg", mid},
        {"b/one.jpg", test::encodeJpeg(other, 90)},
        {"b/two.jpg", test::encodeJpeg(test::resized(other, 100, 75), 90)},
        {"lone.jpg", test::encodeJpeg(test::scene(120, 90, 43), 90)},
    };
    for (const auto& [name, bytes] : files) {
      const size_t slash = name.rfind('/');
      if (slash != std::string::npos) test::createDirectories(pics + "/" + name.substr(0, slash));
      test::writeFile(pics + "/" + name, bytes);
    }
    ASSERT_EQ(::link((pics + "/a/big.jpg").c_str(), (pics + "/big-link.jpg").c_str()), 0);
    ASSERT_EQ(::link((pics + "/small.jpg").c_str(), (pics + "/small-link.jpg").c_str()), 0);
    original = filesBelow(pics);
  }

  // Writes the script of a run to q.sh beside the pictures' folder.
  void writeScript() {
    const test::RunResult r =
        test::runVesko({"-r", "--keep=pixels,bytes,oldest", "--quarantine=" + kDir, "**.jpg"}, pics);
    ASSERT_EQ(r.status, 0) << r.err;
    script = r.out;
    test::writeFile(root.file("q.sh"), script);
  }

  Shell runScript(const std::string& path = "") {
    const std::string env = path.empty() ? "" : "PATH=" + shellQuoted(path) + ":\"$PATH\" ";
    return runSh(env + "sh ../q.sh", pics, root.file("q.err"));
  }
  Shell runUndo(const std::string& name = "undo-1.sh") {
    return runSh("sh " + kDir + "/" + name, pics, root.file("undo.err"));
  }

  // After the undo files: every file is back with its bytes and the folder
  // holds nothing but its marker and the undo files.
  void expectAllBack(size_t undoFiles = 1) {
    Files now = filesBelow(pics);
    ASSERT_EQ(now.count(kDir + "/.vesko-quarantine"), 1u);
    now.erase(kDir + "/.vesko-quarantine");
    for (size_t n = 1; n <= undoFiles; ++n) {
      ASSERT_EQ(now.count(kDir + "/undo-" + std::to_string(n) + ".sh"), 1u) << n;
      now.erase(kDir + "/undo-" + std::to_string(n) + ".sh");
    }
    EXPECT_EQ(now, original);
    size_t entries = 0;
    for (const auto& entry : fs::recursive_directory_iterator(pics + "/" + kDir)) {
      (void)entry;
      ++entries;
    }
    EXPECT_EQ(entries, 1 + undoFiles) << "folders left below " << kDir;
  }

  test::TempDir root;
  std::string pics;
  Files original;
  std::string script;
};

const std::vector<std::string> kKept = {"a/big.jpg", "big-link.jpg", "b/one.jpg", "lone.jpg"};

TEST_F(Quarantine, OnlyTheKeepersStayAndUndoPutsEverythingBack) {
  writeScript();
  // The script is its head, one entry per file set aside and its tail.
  const std::string head = quarantineHead(QuarantineShell::posix, kDir);
  const std::string tail = quarantineTail(QuarantineShell::posix, kDir);
  ASSERT_EQ(script.rfind(head, 0), 0u);
  ASSERT_EQ(script.substr(script.size() - tail.size()), tail);
  std::map<size_t, std::string> entries;  // by their place in the script
  for (const auto& [name, bytes] : original) {
    bool kept = false;
    for (const std::string& k : kKept) kept = kept || k == name;
    if (kept) continue;
    std::string entry;
    // "**" lists a name that begins with '-' as ".\-name". Each entry checks
    // its sub-group's keeper: b/one.jpg, or one of the names of a/big.jpg.
    const std::string listed = name[0] == '-' ? "./" + name : name;
    size_t at = std::string::npos;
    for (const char* kept : {"a/big.jpg", "big-link.jpg", "b/one.jpg"}) {
      const QuarantineKeeper keeper{kept, original[kept].size()};
      ASSERT_TRUE(
          quarantineEntry(QuarantineShell::posix, kDir, listed, bytes.size(), &keeper, entry));
      at = script.find(entry);
      if (at != std::string::npos) break;
    }
    ASSERT_NE(at, std::string::npos) << name;
    entries[at] = entry;
  }
  std::string rebuilt = head;
  for (const auto& [at, entry] : entries) rebuilt += entry;
  EXPECT_EQ(rebuilt + tail, script);

  const Shell run = runScript();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  Files now = filesBelow(pics);
  for (const auto& [name, bytes] : original) {
    bool kept = false;
    for (const std::string& k : kKept) kept = kept || k == name;
    SCOPED_TRACE(name);
    if (kept) {
      EXPECT_EQ(now[name], bytes);
    } else {
      EXPECT_EQ(now.count(name), 0u);
      EXPECT_EQ(now[kDir + "/" + name], bytes);
    }
  }
  EXPECT_EQ(now.size(), original.size() + 2);  // and the marker and undo-1.sh

  const Shell undo = runUndo();
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_EQ(undo.err, "");
  expectAllBack();
}

TEST_F(Quarantine, ScriptStoppedAfterSomeMovesIsUndoneWhole) {
  writeScript();
  // An mv that lets k moves through and then kills the script, after it
  // has written the undo line of the next one.
  std::string realMv;
  for (const char* dir : {"/bin", "/usr/bin"})
    if (realMv.empty() && ::access((std::string(dir) + "/mv").c_str(), X_OK) == 0)
      realMv = std::string(dir) + "/mv";
  ASSERT_FALSE(realMv.empty());
  test::createDirectories(root.file("bin"));
  for (int k : {0, 1, 4}) {
    SCOPED_TRACE(k);
    const std::string count = root.file("count");
    test::writeFile(count, std::string("0"));
    test::writeFile(root.file("bin/mv"),
                    "#!/bin/sh\n"
                    "n=$(cat " + shellQuoted(count) + ")\n"
                    "if [ \"$n\" -ge " + std::to_string(k) + " ]; then kill -9 $PPID; exit 1; fi\n"
                    "echo $((n + 1)) > " + shellQuoted(count) + "\n"
                    "exec " + realMv + " \"$@\"\n");
    fs::permissions(root.file("bin/mv"), fs::perms::owner_all);
    const Shell stopped = runScript(root.file("bin"));
    EXPECT_NE(stopped.status, 0);
    Files now = filesBelow(pics);
    size_t setAside = 0;
    for (const auto& [name, bytes] : now)
      if (name.rfind(kDir + "/", 0) == 0 && name != kDir + "/undo-1.sh" &&
          name != kDir + "/.vesko-quarantine")
        ++setAside;
    EXPECT_EQ(setAside, static_cast<size_t>(k));
    const Shell undo = runUndo();
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(undo.err, "");
    expectAllBack();
    fs::remove(pics + "/" + kDir + "/undo-1.sh");
  }
}

TEST_F(Quarantine, ChangedFileAndTakenTargetStayInPlace) {
  writeScript();
  // mid.jpg grows after the run; the place of small.jpg below the folder
  // is taken by another file.
  std::vector<uint8_t> grown = original["mid.jpg"];
  grown.push_back(0);
  test::writeFile(pics + "/mid.jpg", grown);
  test::createDirectories(pics + "/" + kDir);
  test::writeFile(pics + "/" + kDir + "/.vesko-quarantine", std::string());
  const std::string other = "someone else's";
  test::writeFile(pics + "/" + kDir + "/small.jpg", other);

  const Shell run = runScript();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("mid.jpg : not the file of " +
                         std::to_string(original["mid.jpg"].size()) +
                         " bytes the run saw, left in place\n"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("small.jpg : q/small.jpg exists, left in place\n"), std::string::npos)
      << run.err;
  Files now = filesBelow(pics);
  EXPECT_EQ(now["mid.jpg"], grown);
  EXPECT_EQ(now["small.jpg"], original["small.jpg"]);
  EXPECT_EQ(test::readFile(pics + "/" + kDir + "/small.jpg"),
            std::vector<uint8_t>(other.begin(), other.end()));
  EXPECT_EQ(now.count("it's.jpg"), 0u);  // the others went

  // Undo leaves the files that never moved alone.
  const Shell undo = runUndo();
  EXPECT_EQ(undo.status, 0) << undo.err;
  now = filesBelow(pics);
  EXPECT_EQ(now["mid.jpg"], grown);
  EXPECT_EQ(now["it's.jpg"], original["it's.jpg"]);
  EXPECT_EQ(now["new\nline.jpg"], original["new\nline.jpg"]);
}

TEST_F(Quarantine, CmdFormLeavesOutNamesItCannotQuote) {
  const test::RunResult r =
      test::runVesko({"-r", "--keep=pixels", "--quarantine-cmd", "**.jpg"}, pics);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("new?line.jpg : file name cannot be written to a batch line\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out.find("line.jpg"), std::string::npos);
  // The other names are there, the one with a quote too.
  EXPECT_NE(r.out.find("move \"it's.jpg\" \"vesko-quarantine\\it's.jpg\""), std::string::npos);
  EXPECT_NE(r.out.find("move \".\\-dash.jpg\" \"vesko-quarantine\\-dash.jpg\""),
            std::string::npos);
}

}  // namespace
}  // namespace vesko
