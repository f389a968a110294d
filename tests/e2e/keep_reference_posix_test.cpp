// --keep and the quarantine with reference files, run by sh: a reference
// copy is the keeper of its sub-group whatever the rules say of the new
// copies, a reference file that is not the keeper still stays, a group of
// reference files alone is neither listed nor set aside, and after the
// script and its undo every reference file is the same file with the same
// bytes and times.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "output/quarantine_lines.h"
#include "output/quoting.h"
#include "support/test_support.h"

namespace vesko {
namespace {

using Names = std::set<std::string>;

const std::string kDir = "q";

// What a file is on the disk: its number, size, bytes and times (the change
// time moves with a rename or a new write; the access time is left out, as
// reading the file may set it).
struct Looked {
  bool found = false;
  ino_t inode = 0;
  off_t size = 0;
  int64_t writeSeconds = 0, writeNanos = 0, changeSeconds = 0, changeNanos = 0;
  std::vector<uint8_t> bytes;
  bool operator==(const Looked&) const = default;
};

Looked look(const std::string& path) {
  Looked l;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return l;
  l.found = true;
  l.inode = st.st_ino;
  l.size = st.st_size;
  l.writeSeconds = st.st_mtim.tv_sec;
  l.writeNanos = st.st_mtim.tv_nsec;
  l.changeSeconds = st.st_ctim.tv_sec;
  l.changeNanos = st.st_ctim.tv_nsec;
  l.bytes = test::readFile(path);
  return l;
}

// The path of a JSON line ("" when it has none).
std::string pathOf(const std::string& line) {
  const std::string key = "\"path\":\"";
  const size_t at = line.find(key);
  if (at == std::string::npos) return "";
  const size_t begin = at + key.size();
  return line.substr(begin, line.find('"', begin) - begin);
}

// Runs `command` with sh in `cwd`; its exit status.
int runSh(const std::string& command, const std::string& cwd) {
  const std::string line = "cd " + shellQuoted(cwd) + " && " + command + " >/dev/null 2>&1";
  const int raw = std::system(line.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128;
}

// Scene a: a small reference copy and two larger new ones. Scene b: two
// smaller reference copies of a new picture, which leads their sub-group
// (two reference files are never compared, so only a new leader brings
// them into one). Scene c: two reference copies and nothing new. And a
// lone new picture.
const char* const kReferences[] = {"lib/a-small.jpg", "lib/b-mid.jpg", "lib/b-small.jpg",
                                   "lib/c-one.jpg", "lib/c-two.jpg"};
const char* const kNew[] = {"new/a-big.jpg", "new/a-mid.jpg", "new/b.jpg", "new/lone.jpg"};

class KeepWithReferences : public ::testing::Test {
 protected:
  void SetUp() override {
    test::createDirectories(dir.file("lib"));
    test::createDirectories(dir.file("new"));
    const test::Bitmap a = test::scene(320, 240, 51);
    const test::Bitmap b = test::scene(400, 300, 52);
    const test::Bitmap c = test::scene(200, 150, 53);
    const std::map<std::string, std::vector<uint8_t>> files = {
        {"lib/a-small.jpg", test::encodeJpeg(test::resized(a, 160, 120), 90)},
        {"new/a-big.jpg", test::encodeJpeg(test::resized(a, 640, 480), 95)},
        {"new/a-mid.jpg", test::encodeJpeg(a, 90)},
        {"new/b.jpg", test::encodeJpeg(b, 90)},
        {"lib/b-mid.jpg", test::encodeJpeg(test::resized(b, 300, 225), 90)},
        {"lib/b-small.jpg", test::encodeJpeg(test::resized(b, 200, 150), 90)},
        {"lib/c-one.jpg", test::encodeJpeg(c, 90)},
        {"lib/c-two.jpg", test::encodeJpeg(test::resized(c, 100, 75), 90)},
        {"new/lone.jpg", test::encodeJpeg(test::scene(120, 90, 54), 90)},
    };
    for (const auto& [name, bytes] : files) test::writeFile(dir.file(name), bytes);
    // The new files are the oldest; of scene b's references the small one
    // is older than the other.
    for (const char* name : kNew) test::setFileStamp(dir.file(name), 1000000000);
    test::setFileStamp(dir.file("lib/b-small.jpg"), 1100000000);
    test::setFileStamp(dir.file("lib/b-mid.jpg"), 1200000000);
    for (const char* name : {"lib/a-small.jpg", "lib/c-one.jpg", "lib/c-two.jpg"})
      test::setFileStamp(dir.file(name), 1300000000);
    for (const char* name : kReferences) references[name] = look(dir.file(name));
    for (const char* name : kNew) newFiles[name] = look(dir.file(name));
  }

  test::RunResult run(const std::string& rules, const std::vector<std::string>& options,
                      bool withRef = true) {
    std::vector<std::string> args = {"--keep=" + rules};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(withRef ? "--ref=lib/*.jpg" : "lib/*.jpg");
    args.push_back("new/*.jpg");
    return test::runVesko(args, dir.path());
  }

  // The script: its head, the entry of each file of `setAside` in result
  // order, its tail. Each entry checks the keeper of its scene (the letter
  // after the folder), one of `keepers`.
  void expectScriptOf(const std::string& script, const Names& setAside, const Names& keepers) {
    std::map<size_t, std::string> entries;  // by their place in the script
    for (const std::string& name : setAside) {
      QuarantineKeeper keeper;
      for (const std::string& k : keepers)
        if (k[4] == name[4]) keeper = {k, test::readFile(dir.file(k)).size()};
      ASSERT_FALSE(keeper.path.empty()) << name;
      std::string entry;
      ASSERT_TRUE(quarantineEntry(QuarantineShell::posix, kDir, name,
                                  test::readFile(dir.file(name)).size(), &keeper, entry));
      const size_t at = script.find(entry);
      ASSERT_NE(at, std::string::npos) << name << " is not set aside\n" << script;
      entries[at] = entry;
    }
    std::string rebuilt = quarantineHead(QuarantineShell::posix, kDir);
    for (const auto& [at, entry] : entries) rebuilt += entry;
    EXPECT_EQ(rebuilt + quarantineTail(QuarantineShell::posix, kDir), script);
  }

  test::TempDir dir;
  std::map<std::string, Looked> references, newFiles;
};

struct RuleCase {
  const char* rules;
  Names keepers;
};

// With --ref every sub-group that holds a reference file keeps one, and the
// rules choose among its reference files only.
const RuleCase kRuleCases[] = {
    {"pixels", {"lib/a-small.jpg", "lib/b-mid.jpg"}},
    {"pixels,ref", {"lib/a-small.jpg", "lib/b-mid.jpg"}},
    {"bytes", {"lib/a-small.jpg", "lib/b-mid.jpg"}},
    {"oldest", {"lib/a-small.jpg", "lib/b-small.jpg"}},
    {"newest,pixels", {"lib/a-small.jpg", "lib/b-mid.jpg"}},
    {"path=new/,pixels", {"lib/a-small.jpg", "lib/b-mid.jpg"}},
};

const Names kSetAside = {"new/a-big.jpg", "new/a-mid.jpg", "new/b.jpg"};

TEST_F(KeepWithReferences, AReferenceCopyIsTheKeeperWhateverTheRules) {
  for (const RuleCase& c : kRuleCases) {
    SCOPED_TRACE(c.rules);
    const test::RunResult listed = run(c.rules, {"-j"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    Names paths;
    for (const std::string& line : test::wholeLinesOf(test::withoutFacts(listed.out))) {
      const std::string path = pathOf(line);
      paths.insert(path);
      const bool reference = path.rfind("lib/", 0) == 0;
      const std::string end = std::string(",\"ref\":") + (reference ? "true" : "false") +
                              ",\"keep\":" + (c.keepers.count(path) ? "true" : "false") + "}";
      EXPECT_EQ(line.substr(line.size() - end.size()), end) << line;
    }
    // Scene c's group of reference files alone is not listed.
    EXPECT_EQ(paths, (Names{"lib/a-small.jpg", "new/a-big.jpg", "new/a-mid.jpg", "lib/b-mid.jpg",
                            "lib/b-small.jpg", "new/b.jpg"}));

    const test::RunResult script = run(c.rules, {"--quarantine=" + kDir});
    ASSERT_EQ(script.status, 0) << script.err;
    expectScriptOf(script.out, kSetAside, c.keepers);
  }
}

TEST_F(KeepWithReferences, WithoutRefTheSameFilesChooseOtherwise) {
  // The library as plain files: the rules alone choose, and scene c acts.
  const test::RunResult listed = run("pixels", {"-j"}, false);
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out.find("\"ref\""), std::string::npos);
  Names keepers;
  for (const std::string& line : test::wholeLinesOf(test::withoutFacts(listed.out)))
    if (line.find(",\"keep\":true}") != std::string::npos)
      keepers.insert(pathOf(line));
  EXPECT_EQ(keepers, (Names{"new/a-big.jpg", "new/b.jpg", "lib/c-one.jpg"}));
  const test::RunResult script = run("pixels", {"--quarantine=" + kDir}, false);
  ASSERT_EQ(script.status, 0) << script.err;
  expectScriptOf(script.out,
                 {"lib/a-small.jpg", "new/a-mid.jpg", "lib/b-mid.jpg", "lib/b-small.jpg",
                  "lib/c-two.jpg"},
                 keepers);
}

TEST_F(KeepWithReferences, KeepNearKeepsAReferenceFileOfEachGroup) {
  const test::RunResult script = run("pixels", {"--keep-near", "--quarantine=" + kDir});
  ASSERT_EQ(script.status, 0) << script.err;
  expectScriptOf(script.out, kSetAside, kRuleCases[0].keepers);
}

TEST_F(KeepWithReferences, OnlyReferenceFilesAloneListNothingAndSetNothingAside) {
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"-j"}, std::vector<std::string>{"-j", "-a"},
        std::vector<std::string>{"--quarantine=" + kDir}}) {
    SCOPED_TRACE(options.back());
    std::vector<std::string> args = {"--keep=pixels"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("--ref=lib/c-*.jpg");
    const test::RunResult r = test::runVesko(args, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const bool script = options.back() != "-j" && options.back() != "-a";
    EXPECT_EQ(r.out, script ? quarantineHead(QuarantineShell::posix, kDir) +
                                  quarantineTail(QuarantineShell::posix, kDir)
                            : "");
  }
}

TEST_F(KeepWithReferences, AfterTheScriptAndItsUndoEveryReferenceFileIsUntouched) {
  for (const RuleCase& c : {kRuleCases[0], kRuleCases[3]}) {
    SCOPED_TRACE(c.rules);
    const test::RunResult script = run(c.rules, {"--quarantine=" + kDir});
    ASSERT_EQ(script.status, 0) << script.err;
    test::writeFile(dir.file("q.sh"), script.out);
    ASSERT_EQ(runSh("sh q.sh", dir.path()), 0);
    for (const auto& [name, before] : references) EXPECT_EQ(look(dir.file(name)), before) << name;
    for (const auto& [name, before] : newFiles) {
      SCOPED_TRACE(name);
      const bool aside = kSetAside.count(name) != 0;
      EXPECT_EQ(look(dir.file(name)).found, !aside);
      if (aside) {
        EXPECT_EQ(test::readFile(dir.file(kDir + "/" + name)), before.bytes);
      }
    }
    ASSERT_EQ(runSh("sh " + kDir + "/undo-1.sh", dir.path()), 0);
    for (const auto& [name, before] : references) EXPECT_EQ(look(dir.file(name)), before) << name;
    for (const auto& [name, before] : newFiles)
      EXPECT_EQ(test::readFile(dir.file(name)), before.bytes) << name;
    std::remove(dir.file(kDir + "/undo-1.sh").c_str());
  }
}

}  // namespace
}  // namespace vesko
