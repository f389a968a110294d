// --keep and the quarantine options through the real binary: bad values
// end the run before any file is read, JSON lines gain the keeper mark
// and nothing else, and the script is exactly its head, the entries of
// the files set aside and its tail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/odd_names.h"
#include "output/quarantine_lines.h"
#include "support/test_support.h"

namespace vesko {
namespace {

using test::RunResult;
using test::runVesko;

// Each test starts the program in a temporary directory and compares its exit status and output
// streams with the expected text. The first needs no pictures, because every command line in its
// table must fail on its options. The other two share a fixture that writes three JPEGs and runs
// the program among them, so paths stay relative to that directory. One compares JSON listings
// made with and without a keep rule; the other assembles the expected script with the quarantine
// functions rather than from literal text.
TEST(KeepOptions, BadValuesEndTheRunBeforeAnyFileIsRead) {
  struct Case {
    std::vector<std::string> options;
    std::string err;
  };
  const Case cases[] = {
      {{"--keep"}, "vesko: --keep: no rule given\n"},
      {{"--keep="}, "vesko: --keep: no rule given\n"},
      {{"--keep=size"},
       "vesko: --keep: unknown rule \"size\" (rules: pixels, bytes, oldest, newest, "
       "path=PREFIX, ref, undamaged, colour, quality, original, exif, taken, nolink, best)\n"},
      {{"--keep=pixels,"}, "vesko: --keep: empty rule\n"},
      {{"--keep=bytes,path="}, "vesko: --keep: path= needs a prefix\n"},
      {{"--quarantine"}, "vesko: --quarantine: needs --keep=RULES\n"},
      {{"--quarantine-cmd=x"}, "vesko: --quarantine-cmd: needs --keep=RULES\n"},
      {{"--keep-near"}, "vesko: --keep-near: needs --keep=RULES\n"},
      {{"--keep=pixels", "--quarantine="}, "vesko: --quarantine: the folder name is empty\n"},
      {{"--keep=pixels", "--quarantine-cmd=a*b"},
       "vesko: --quarantine-cmd: the folder name cannot be written to a batch file\n"},
      {{"-t", "--keep=pixels", "--quarantine"}, "vesko: --quarantine: cannot be given with -t\n"},
      // Options act wherever they stand: the bad one is found after the file.
      {{"missing.jpg", "--keep=pixels,nope"},
       "vesko: --keep: unknown rule \"nope\" (rules: pixels, bytes, oldest, newest, "
       "path=PREFIX, ref, undamaged, colour, quality, original, exif, taken, nolink, best)\n"},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    std::vector<std::string> args = c.options;
    // No case creates this file, so a run that got as far as loading would have a failure to
    // report.
    args.push_back("missing.jpg");
    SCOPED_TRACE(args.front());
    const RunResult r = runVesko(args, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");  // no "file load error": nothing was read
  }
}

// GoogleTest builds a new fixture object for each test, so each starts with its own directory and
// freshly written pictures.
class KeepRun : public ::testing::Test {
 protected:
  // One picture in two sizes (a sub-group of two), and a lone picture.
  void SetUp() override {
    // The copy made below halves both sides, which keeps the 4:3 shape and leaves 7500 pixels
    // against 30000: the pixels rule has a clear winner.
    const test::Bitmap scene = test::scene(200, 150, 7);
    test::createDirectories(dir.file("sub dir"));
    test::writeFile(dir.file("big.jpg"), test::encodeJpeg(scene));
    // The space and percent signs must survive quoting for both sh and a batch file, where % marks
    // a variable.
    test::writeFile(dir.file("sub dir/small%x%.jpg"), test::encodeJpeg(test::resized(scene, 100, 75)));
    test::writeFile(dir.file("lone.jpg"), test::encodeJpeg(test::scene(120, 90, 8)));
    smallSize = test::readFile(dir.file("sub dir/small%x%.jpg")).size();
  }
  RunResult run(const std::vector<std::string>& args) { return runVesko(args, dir.path()); }
  test::TempDir dir;
  size_t smallSize = 0;
};

TEST_F(KeepRun, JsonLinesMarkTheKeeperOfEachSubGroupAndNothingElseChanges) {
  const RunResult plain = run({"-j", "-a", "*.jpg", "sub dir/*.jpg"});
  for (const char* rules : {"--keep=pixels", "--keep=bytes,oldest"}) {
    SCOPED_TRACE(rules);
    const RunResult marked = run({"-j", "-a", rules, "*.jpg", "sub dir/*.jpg"});
    ASSERT_EQ(marked.status, 0) << marked.err;
    // Timings differ from run to run, so they are masked on both sides.
    EXPECT_EQ(test::maskSeconds(marked.err), test::maskSeconds(plain.err));
    const std::vector<std::string> before = test::wholeLinesOf(plain.out);
    // Each line ends in its facts (the facts' own tests look at them).
    EXPECT_EQ(test::occurrences(marked.out, ",\"facts\":{"), 3u) << marked.out;
    const std::vector<std::string> after = test::wholeLinesOf(test::withoutFacts(marked.out));
    // Both counts must hold before the loop indexes the two lists.
    ASSERT_EQ(before.size(), 3u);
    ASSERT_EQ(after.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(before[i]);
      std::string expected = before[i];
      // The mark goes in front of the last character, the closing brace, so a line ending in }
      // then ends in ,"keep":true}. The line of lone.jpg matches neither name and must stay
      // unchanged.
      if (expected.find("\"big.jpg\"") != std::string::npos)
        expected.insert(expected.size() - 1, ",\"keep\":true");
      else if (expected.find("small") != std::string::npos)
        expected.insert(expected.size() - 1, ",\"keep\":false");
      EXPECT_EQ(after[i], expected);
    }
  }
}

TEST_F(KeepRun, ScriptIsHeadEntriesAndTailWithLoadErrorsOnStandardError) {
  struct Case {
    QuarantineShell shell;
    const char* option;
    // The folder the option must lead to; without a value it is vesko-quarantine.
    const char* dir;
  };
  const Case cases[] = {
      {QuarantineShell::posix, "--quarantine", "vesko-quarantine"},
      {QuarantineShell::posix, "--quarantine=set aside", "set aside"},
      {QuarantineShell::cmd, "--quarantine-cmd", "vesko-quarantine"},
      {QuarantineShell::cmd, "--quarantine-cmd=a%b", "a%b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    // The missing file comes first so that its error opens standard error, and the run must still
    // end with status 0.
    const RunResult r = run({c.option, "--keep=pixels", "missing.jpg", "*.jpg", "sub dir/*.jpg"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string entry;
    const QuarantineKeeper keeper{"big.jpg", test::readFile(dir.file("big.jpg")).size()};
    ASSERT_TRUE(
        quarantineEntry(c.shell, c.dir, "sub dir/small%x%.jpg", smallSize, &keeper, entry));
    // Comparing the whole output also proves that big.jpg and lone.jpg have no entry and that the
    // load error stays out of the script.
    EXPECT_EQ(r.out, quarantineHead(c.shell, c.dir) + entry + quarantineTail(c.shell, c.dir));
    // Searching back from position 0 can match only at the very start, so this is a prefix test
    // and more text may follow.
    EXPECT_EQ(r.err.rfind("missing.jpg : file load error\n", 0), 0u) << r.err;
  }
}

}  // namespace
}  // namespace vesko
