// Odd file names through the whole program: spaces, double quotes, newlines,
// tabs, a leading '-', percent signs, bytes that are not UTF-8 and names of
// NAME_MAX bytes, in listings, batch lines, -t, wildcard expansion and
// response files; files that are gone or unreadable by the time they are
// loaded; unreadable directories and link loops under "**".
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace vesko {
namespace {

namespace fs = std::filesystem;
using test::RunResult;
using test::TempDir;

// 2001-09-09 01:46:40 UTC: a time no run of the program gives a file.
constexpr time_t kOldTime = 1000000000;

size_t occurrences(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

void setTimes(const std::string& path, time_t t) {
  const timespec times[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

struct Times {
  timespec access{};
  timespec modification{};
};

Times timesOf(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return {st.st_atim, st.st_mtim};
}

// The same small picture under every odd name, so that all of them form one
// group and every listing prints each of them.
struct OddName {
  const char* what;
  std::string file;    // relative to the directory of the run
  std::string listed;  // as "**.jpg" gives it on the command line
  bool batchSafe;      // may stand in a batch line
  std::string shown;   // how the batch refusal shows it
  std::string batched = "";  // how a batch line writes it, when not as listed
};

const std::string kLongName = std::string(251, 'L') + ".jpg";  // 255 bytes, NAME_MAX

const std::vector<OddName>& oddNames() {
  static const std::vector<OddName> names = {
      {"space", "my photo.jpg", "my photo.jpg", true, ""},
      {"leading dash as an option letter", "-t.jpg", ".\\-t.jpg", true, ""},
      {"leading dash of an unknown option", "-x.jpg", ".\\-x.jpg", true, ""},
      {"bytes that are not UTF-8", "\xff\xfe latin\xe9.jpg", "\xff\xfe latin\xe9.jpg", true, ""},
      {"NAME_MAX bytes", kLongName, kLongName, true, ""},
      {"space in a directory name", "sub dir/in sub.jpg", "sub dir\\in sub.jpg", true, ""},
      {"leading dash below a directory", "sub dir/-v.jpg", "sub dir\\-v.jpg", true, ""},
      {"percent signs around a variable name", "%CMDCMDLINE%&x.jpg", "%CMDCMDLINE%&x.jpg", true, "",
       "%%CMDCMDLINE%%&x.jpg"},
      {"double quote", "say \"cheese\".jpg", "say \"cheese\".jpg", false, "say ?cheese?.jpg"},
      {"newline", "new\nline.jpg", "new\nline.jpg", false, "new?line.jpg"},
      {"tab", "tab\there.jpg", "tab\there.jpg", false, "tab?here.jpg"},
      {"quote and newline in a directory name", "q\"\ndir/x.jpg", "q\"\ndir\\x.jpg", false,
       "q??dir\\x.jpg"},
  };
  return names;
}

class OddNames : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<uint8_t> picture = test::encodeJpeg(test::scene(64, 48, 11));
    for (const OddName& n : oddNames()) {
      fs::create_directories(fs::path(dir.file(n.file)).parent_path());
      test::writeFile(dir.file(n.file), picture);
      setTimes(dir.file(n.file), kOldTime);
    }
    // A name holding a backslash cannot be addressed ('\' separates
    // directories), so wildcards never produce it.
    test::writeFile(dir.file("back\\slash.jpg"), picture);
  }

  RunResult run(const std::vector<std::string>& args) { return test::runVesko(args, dir.path()); }

  TempDir dir;
};

TEST_F(OddNames, NearListingPrintsEveryNameAsItIs) {
  const RunResult r = run({"**.jpg"});
  EXPECT_EQ(r.status, 0) << r.err;
  size_t expectedSize = 0;
  for (const OddName& n : oddNames()) {
    SCOPED_TRACE(n.what);
    const std::string line = "\"" + n.listed + "\"\n";
    EXPECT_EQ(occurrences(r.out, line), 1u);
    expectedSize += line.size();
  }
  EXPECT_EQ(r.out.size(), expectedSize) << r.out;
  const std::string count = std::to_string(oddNames().size());
  EXPECT_NE(r.err.find("\tload         " + count + " images.\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\tnear|same    " + count + " images.\n"), std::string::npos) << r.err;
}

TEST_F(OddNames, FoundNamesWithADashAreNeverOptions) {
  // "-t.jpg" and "-v.jpg" found by the wildcard must not re-date anything or
  // turn on the verbose lines; "-x.jpg" must not end the run.
  const RunResult r = run({"**.jpg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find("images loading..."), std::string::npos) << r.err;
  for (const OddName& n : oddNames()) {
    SCOPED_TRACE(n.what);
    const Times t = timesOf(dir.file(n.file));
    EXPECT_EQ(t.modification.tv_sec, kOldTime);
  }
}

TEST_F(OddNames, BatchLinesRefuseNamesThatCannotBeQuoted) {
  struct Mode {
    const char* option;
    std::string verb;
    std::string prefix;  // as the batch line writes it
  };
  const Mode modes[] = {
      {"-c", "copy", "tmp\\img"},
      {"-mout\\", "move", "out\\"},
      {"-m%TEMP%\\", "move", "%%TEMP%%\\"},
  };
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.option);
    const std::string& verb = m.verb;
    const std::string& prefix = m.prefix;
    const RunResult r = run({m.option, "**.jpg"});
    EXPECT_EQ(r.status, 0) << r.err;
    size_t safe = 0;
    for (const OddName& n : oddNames()) {
      SCOPED_TRACE(n.what);
      const std::string refusal = n.shown + " : file name cannot be written to a batch line\n";
      if (n.batchSafe) {
        ++safe;
        const std::string& written = n.batched.empty() ? n.listed : n.batched;
        const std::string head = verb + "\t\"" + written + "\"\t\"" + prefix + "00001";
        const size_t at = r.out.find(head);
        ASSERT_NE(at, std::string::npos) << r.out;
        const size_t end = r.out.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(r.out.substr(end - 15, 16), "-0064x0048.jpg\"\n");
      } else {
        EXPECT_EQ(occurrences(r.err, refusal), 1u) << r.err;
        EXPECT_EQ(r.out.find(n.listed), std::string::npos);
      }
    }
    // One line per name that may stand in a batch line, and nothing else.
    EXPECT_EQ(occurrences(r.out, "\n"), safe) << r.out;
    EXPECT_EQ(occurrences(r.out, verb + "\t"), safe);
  }
}

TEST_F(OddNames, TimestampsRewriteEveryNameOneMinuteApart) {
  const time_t before = time(nullptr);
  const RunResult r = run({"-t", "-c", "**.jpg"});
  const time_t after = time(nullptr);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.find("batch line"), std::string::npos) << r.err;

  // N files get the N whole minutes that end two minutes before the current
  // one.
  const time_t n = static_cast<time_t>(oddNames().size());
  std::set<time_t> minutes;
  for (const OddName& name : oddNames()) {
    SCOPED_TRACE(name.what);
    const Times t = timesOf(dir.file(name.file));
    EXPECT_EQ(t.modification.tv_sec % 60, 0);
    EXPECT_EQ(t.modification.tv_nsec, 0);
    EXPECT_EQ(t.access.tv_sec, t.modification.tv_sec);
    EXPECT_EQ(t.access.tv_nsec, 0);
    minutes.insert(t.modification.tv_sec);
  }
  ASSERT_EQ(minutes.size(), oddNames().size());
  const time_t first = *minutes.begin();
  EXPECT_EQ(*minutes.rbegin(), first + 60 * (n - 1));
  EXPECT_GE(first, before / 60 * 60 - 60 * (n + 1));
  EXPECT_LE(first, after / 60 * 60 - 60 * (n + 1));
}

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
    EXPECT_EQ(occurrences(listing, line), 1u) << listing;
  }
  EXPECT_EQ(occurrences(listing, "\n"), 3u) << listing;
}

TEST_F(OddNames, ResponseFileNameAcrossAReadBlockIsNeverAnOption) {
  // The line is longer than one 16 384-byte read block, and "x-t.jpg" starts
  // two bytes before the block ends: it stays one name, so "-t.jpg" never
  // becomes the option -t that would re-date the files.
  test::writeFile(dir.file("x-t.jpg"), test::encodeJpeg(test::scene(64, 48, 11)));
  setTimes(dir.file("x-t.jpg"), kOldTime);
  test::writeFile(dir.file("list.txt"), std::string(16382, ' ') + "x-t.jpg \"my photo.jpg\"\n");
  const RunResult r = run({"@list.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(occurrences(r.out, "\"x-t.jpg\"\n"), 1u) << r.out;
  EXPECT_EQ(occurrences(r.out, "\"my photo.jpg\"\n"), 1u) << r.out;
  EXPECT_EQ(occurrences(r.out, "\n"), 2u) << r.out;
  for (const char* name : {"x-t.jpg", "my photo.jpg"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(timesOf(dir.file(name)).modification.tv_sec, kOldTime);
  }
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
    setTimes(dir.file(name), kOldTime);
  }
  prepare();
  if (IsSkipped()) return;
  ASSERT_EQ(chmod(dir.file("b.jpg").c_str(), 0444), 0);
  const time_t before = time(nullptr);
  const RunResult r = run({"-t", "*.jpg"});
  const time_t after = time(nullptr);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // Three minutes are given out; the read-only file keeps its time, and its
  // minute is used up all the same.
  const Times a = timesOf(dir.file("a.jpg"));
  const Times b = timesOf(dir.file("b.jpg"));
  const Times c = timesOf(dir.file("c.jpg"));
  EXPECT_EQ(b.modification.tv_sec, kOldTime);
  EXPECT_EQ(a.modification.tv_sec % 60, 0);
  EXPECT_EQ(c.modification.tv_sec % 60, 0);
  EXPECT_NE(a.modification.tv_sec, c.modification.tv_sec);
  for (const Times* t : {&a, &c}) {
    EXPECT_GE(t->modification.tv_sec, before / 60 * 60 - 4 * 60);
    EXPECT_LE(t->modification.tv_sec, after / 60 * 60 - 2 * 60);
  }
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
