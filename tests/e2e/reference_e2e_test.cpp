// Reference files end to end: new pictures asked against a small library.
// The library holds harbour and two copies of meadow; the new files are a
// copy, a recompressed and a turned copy of harbour, tower with a grey copy
// of it (they match each other only) and dunes (matching nothing).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/run_context.h"
#include "args/expand.h"
#include "args/expand_test_support.h"
#include "e2e/decoded_sample.h"
#include "image/jpeg_loader.h"
#include "support/test_support.h"

namespace vesko {
namespace {

using test::decodedSample;
using test::runVesko;
using Names = std::set<std::string>;
using Groups = std::set<Names>;

const std::string kSamples = VESKO_SAMPLES_DIR;

// Names are relative to the test's folder, where the program is run. The two meadow files are byte
// copies of one sample and match nothing else here, so they show whether a group made of library
// files alone gets listed.
const char* const kLibrary[] = {"lib/harbour.jpg", "lib/meadow.jpg", "lib/meadow-copy.jpg"};
const char* const kNew[] = {"new/harbour-copy.jpg", "new/harbour-q40.jpg",
                            "new/harbour-turned.jpg", "new/tower.jpg", "new/tower-grey.jpg",
                            "new/dunes.jpg"};

// The files are byte copies of samples, except the turned one: it is encoded anew from harbour's
// decoded pixels at quality 85, so it joins harbour's group only when -r is given. The folders are
// made first because the writes go straight into them.
void layOut(const test::TempDir& dir) {
  test::createDirectories(dir.file("lib"));
  test::createDirectories(dir.file("new"));
  auto copy = [&dir](const std::string& from, const std::string& to) {
    test::writeFile(dir.file(to), test::readFile(kSamples + "/" + from));
  };
  copy("harbour.jpg", "lib/harbour.jpg");
  copy("meadow.jpg", "lib/meadow.jpg");
  copy("meadow.jpg", "lib/meadow-copy.jpg");
  copy("harbour-copy.jpg", "new/harbour-copy.jpg");
  copy("trip/harbour-q40.jpg", "new/harbour-q40.jpg");
  test::writeFile(dir.file("new/harbour-turned.jpg"),
                  test::encodeJpeg(test::turnedBitmap(decodedSample("harbour.jpg"), 1), 85));
  copy("tower.jpg", "new/tower.jpg");
  copy("trip/tower-grey.jpg", "new/tower-grey.jpg");
  copy("dunes.jpg", "new/dunes.jpg");
}

// Expected names are written with '/', so a listing with '\' separators has to be brought to the
// same form before it is compared or searched.
std::string slashed(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// The groups of a near or same listing: blocks of quoted names between
// blank lines, separators as '/'.
Groups groupsOf(const std::string& out) {
  // Sets of sets make the comparison blind to the order of groups and of names within a group. A
  // name listed twice in one block, or the same group listed twice, would go unnoticed as well.
  Groups groups;
  Names group;
  for (const std::string& line : test::wholeLinesOf(out)) {
    // A blank line closes a group. Two blank lines in a row would add an empty set, which none of
    // the expected groups contains, so the comparison would fail.
    if (line.empty()) {
      groups.insert(group);
      group.clear();
      continue;
    }
    // Drops the quote at each end: "lib/harbour.jpg" takes 17 characters with its quotes, and
    // substr(1, 15) leaves the 15 of the name.
    group.insert(slashed(line.substr(1, line.size() - 2)));
  }
  // The last block may end with the output instead of a blank line; without this its group would
  // be lost.
  if (!group.empty()) groups.insert(group);
  return groups;
}

// The library's names as reference files or as plain file arguments.
std::vector<std::string> library(bool asReferences) {
  std::vector<std::string> out;
  for (const char* name : kLibrary)
    out.push_back(asReferences ? std::string("--ref=") + name : std::string(name));
  return out;
}

// The options, then the library arguments, then the new files.
std::vector<std::string> argsWith(std::vector<std::string> options,
                                  const std::vector<std::string>& libraryArgs) {
  // The options come first, so a --ref passed among them stands before the library's own
  // arguments.
  options.insert(options.end(), libraryArgs.begin(), libraryArgs.end());
  for (const char* name : kNew) options.push_back(name);
  return options;
}

std::vector<std::string> argsWith(std::vector<std::string> options, bool libraryAsReference) {
  return argsWith(std::move(options), library(libraryAsReference));
}

// What is expected without -r: the turned copy is left out here, and the test that needs it adds
// it to a copy of this set.
const Names kHarbour{"lib/harbour.jpg", "new/harbour-copy.jpg", "new/harbour-q40.jpg"};
const Names kTower{"new/tower.jpg", "new/tower-grey.jpg"};
const Names kMeadow{"lib/meadow.jpg", "lib/meadow-copy.jpg"};

TEST(ReferenceEndToEnd, GroupsOfReferenceFilesAloneAreNeverListed) {
  test::TempDir dir;
  layOut(dir);
  Names harbourTurned = kHarbour;
  harbourTurned.insert("new/harbour-turned.jpg");
  struct Case {
    const char* what;
    std::vector<std::string> options;
    std::vector<std::string> libraryArgs;
    Groups groups;
  };
  // The first case proves that the meadow pair is found at all, so its absence below is the work
  // of --ref. With -nd the tower pair goes too, as both its files lie in new, while harbour's
  // group spans lib and new.
  const Case cases[] = {
      {"without --ref the library's copies are a group", {}, library(false),
       {kHarbour, kTower, kMeadow}},
      {"near listing", {}, library(true), {kHarbour, kTower}},
      {"same listing", {"-s"}, library(true), {kHarbour, kTower}},
      {"same listing without --ref", {"-s"}, library(false), {kHarbour, kTower, kMeadow}},
      {"turned copies", {"-r"}, library(true), {harbourTurned, kTower}},
      {"more than one directory", {"-nd"}, library(true), {kHarbour}},
      {"a reference pattern", {"-r-"}, {"--ref=lib/*.jpg"}, {kHarbour, kTower}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const test::RunResult r = runVesko(argsWith(c.options, c.libraryArgs), dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // Three library files and six new ones: reference files are loaded and counted even when their
    // group is not listed.
    EXPECT_NE(r.err.find("\tload          9 images.\n"), std::string::npos) << r.err;
    EXPECT_EQ(groupsOf(r.out), c.groups) << r.out;
  }
}

TEST(ReferenceEndToEnd, AllNamesListsTheNewFilesAndTheirMatches) {
  test::TempDir dir;
  layOut(dir);
  const test::RunResult r = runVesko(argsWith({"-a"}, true), dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  Names listed;
  // Each line is taken for a quoted name. Unlike groupsOf this loop allows no blank line:
  // substr(1) on an empty string throws.
  for (const std::string& line : test::wholeLinesOf(r.out))
    listed.insert(slashed(line.substr(1, line.size() - 2)));
  // All six new files, dunes included though it matches nothing, and from the library only
  // harbour, which has matches among them. The meadow files match only each other and stay out.
  Names expected(std::begin(kNew), std::end(kNew));
  expected.insert("lib/harbour.jpg");
  EXPECT_EQ(listed, expected);
}

TEST(ReferenceEndToEnd, JsonLinesMarkReferenceFilesOnlyWithRef) {
  test::TempDir dir;
  layOut(dir);
  const std::string missing = "--ref=lib/missing.jpg";
  std::vector<std::string> args = argsWith({"-j", "-a", missing}, true);
  const test::RunResult r = runVesko(args, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = test::wholeLinesOf(r.out);
  // One load error, the six new files and lib/harbour.jpg. The missing file does not change the
  // exit status.
  ASSERT_EQ(lines.size(), 8u) << r.out;
  // The load error of a reference file comes first, as for any file.
  EXPECT_EQ(lines[0], "{\"error\":\"file load error\",\"path\":\"lib/missing.jpg\",\"ref\":true}");
  for (size_t k = 1; k < lines.size(); ++k) {
    const bool inLibrary = lines[k].find("\"path\":\"lib/") != std::string::npos;
    // The closing brace is part of the text looked for, so "ref" must also be the last member of
    // the object.
    EXPECT_NE(lines[k].find(inLibrary ? ",\"ref\":true}" : ",\"ref\":false}"), std::string::npos)
        << lines[k];
  }
  const test::RunResult plain = runVesko(argsWith({"-j", "-a"}, false), dir.path());
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out.find("\"ref\""), std::string::npos) << plain.out;
}

// Move lines leave the library alone, copy lines may name it; -t re-dates
// the new files only.
TEST(ReferenceEndToEnd, ReferenceFilesAreNeverMovedOrReDated) {
  test::TempDir dir;
  layOut(dir);
  const int64_t old = 1000000000;  // 2001
  for (const char* name : kLibrary) test::setFileStamp(dir.file(name), old);
  for (const char* name : kNew) test::setFileStamp(dir.file(name), old);
  struct Case {
    std::vector<std::string> options;
    bool namesLibrary;
  };
  // The runs share one layout, so they must only print their lines and leave the files where they
  // are.
  for (const Case& c : {Case{{"-m"}, false}, Case{{"-M"}, false}, Case{{"-mX", "-a"}, false},
                        Case{{"-c"}, true}, Case{{"-C"}, true}}) {
    SCOPED_TRACE(c.options[0]);
    const test::RunResult r = runVesko(argsWith(c.options, true), dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // Guards the next check: an empty output would also name no library file.
    EXPECT_NE(r.out.find("harbour-copy.jpg"), std::string::npos) << r.out;
    // An equality, so it works both ways: move lines must not name the library, and copy lines
    // must name it.
    EXPECT_EQ(slashed(r.out).find("lib/") != std::string::npos, c.namesLibrary) << r.out;
  }

  const std::vector<uint8_t> before = test::readFile(dir.file("lib/harbour.jpg"));
  const test::RunResult t = runVesko(argsWith({"-t"}, true), dir.path());
  ASSERT_EQ(t.status, 0) << t.err;
  EXPECT_EQ(t.out, "");
  for (const char* name : kLibrary) {
    const test::FileStamp s = test::fileStamp(dir.file(name));
    ASSERT_TRUE(s.found) << name;
    EXPECT_EQ(s.write.seconds, old) << name;
  }
  // Even dunes, which has no match, must get a newer time than the one set above.
  for (const char* name : kNew) EXPECT_GT(test::fileStamp(dir.file(name)).write.seconds, old) << name;
  EXPECT_EQ(test::readFile(dir.file("lib/harbour.jpg")), before);
}

// Runs the driver in-process on the expanded arguments and returns the
// pairs its matching measured.
uint64_t measuredPairs(const test::TempDir& dir, std::vector<std::string> args,
                       std::string* listing = nullptr) {
  // The arguments are relative names, so this comes before the expansion and stays in scope until
  // the run is over.
  test::InDirectory here(dir.path());
  args.insert(args.begin(), "vesko");
  std::vector<char*> argv;
  // The pointers lead into the strings of args, which must not be changed or resized from here on.
  // The closing null is not counted in argc.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(args.size());
  char** vector = argv.data();
  test::CapturedStream out, err;
  ExpandedArguments expanded;
  // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and this function
  // has one to return. The run below is handed only argc and vector, and expanded is declared
  // before it, so it is destroyed later.
  EXPECT_EQ(expandArguments(argc, vector, expanded, err.stream), 0);
  RunContext run;
  run.out = out.stream;
  run.err = err.stream;
  run.workers = 2;
  EXPECT_EQ(run.run(argc, vector), 0);
  if (listing) *listing = out.text();
  return run.imageList.measuredPairs();
}

TEST(ReferenceEndToEnd, TheRunMeasuresNoPairOfReferenceFiles) {
  test::TempDir dir;
  layOut(dir);
  // 6 new and 3 reference files, all different to the pass (the copy of a
  // reference file shares no class with it): 6 * 3 + 6 * 5 / 2 at most,
  // less those whose shapes alone rule them out.
  EXPECT_LE(measuredPairs(dir, argsWith({}, true)), 33u);
  // Without --ref the two byte copies in each pair are measured as one:
  // 7 distinct records, 21 pairs, less those whose shapes alone rule them
  // out (the scan does not measure those).
  EXPECT_LE(measuredPairs(dir, argsWith({}, false)), 21u);
}

TEST(ReferenceEndToEnd, AFileNamedBothWaysIsOneReferenceFile) {
  test::TempDir dir;
  layOut(dir);
  struct Case {
    const char* what;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"reference first", {"--ref=lib/harbour.jpg", "lib/harbour.jpg", "new/harbour-copy.jpg"}},
      {"file first", {"lib/harbour.jpg", "new/harbour-copy.jpg", "--ref=lib/harbour.jpg"}},
      {"two spellings", {"lib/../lib/harbour.jpg", "--ref=lib/*.jpg", "new/harbour-copy.jpg"}},
      {"named twice by --ref", {"--ref=lib/harbour.jpg", "--ref=lib/h*.jpg", "new/harbour-copy.jpg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args{"-j", "-a"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const test::RunResult r = runVesko(args, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = test::wholeLinesOf(r.out);
    // A third line would mean that harbour was taken for two files.
    ASSERT_EQ(lines.size(), 2u) << r.out;
    size_t references = 0;
    for (const std::string& line : lines) {
      // The search also hits "lib/../lib/harbour.jpg", so it does not matter which spelling is
      // printed.
      const bool harbour = line.find("lib/harbour.jpg") != std::string::npos;
      EXPECT_EQ(line.find(",\"ref\":true}") != std::string::npos, harbour) << line;
      references += harbour;
    }
    EXPECT_EQ(references, 1u);
  }
}

TEST(ReferenceEndToEnd, AMissingFileNamedBothWaysIsOneLoadError) {
  // No file number to go by: the two namings are one file by their text.
  test::TempDir dir;
  layOut(dir);
  const test::RunResult r = runVesko(
      {"-j", "-a", "--ref=lib/gone.jpg", "lib/gone.jpg", "--ref=lib/gone.jpg", "new/dunes.jpg"},
      dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = test::wholeLinesOf(r.out);
  // Three namings of the missing file give one error line; dunes, listed by -a without a match,
  // gives the other.
  ASSERT_EQ(lines.size(), 2u) << r.out;
  EXPECT_NE(lines[0].find("\"error\":\"file load error\""), std::string::npos) << lines[0];
  // Only the end of the path is compared, which leaves the separator open.
  EXPECT_NE(lines[0].find("gone.jpg\",\"ref\":true}"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("dunes.jpg\""), std::string::npos) << lines[1];
  // The key is written even though the only reference file could not be loaded.
  EXPECT_NE(lines[1].find("\"ref\":false"), std::string::npos) << lines[1];
}

}  // namespace
}  // namespace vesko
