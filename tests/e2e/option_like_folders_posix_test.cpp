// Folders whose names read like options, met by "**": every path found
// under them stays a file argument, so that a planted folder can neither
// turn a listing into moves, re-date the pictures, nor change a setting.
// Each run is made on a fresh tree and checked against the tree as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/odd_names.h"
#include "support/test_support.h"

namespace vesko {
namespace {

namespace fs = std::filesystem;
using test::RunResult;
using test::TempDir;

const char* const kOptionLikeFolders[] = {
    "-t", "-m", "-M", "--quarantine=..", "--keep=path=x", "--html=H", "--db=D", "--",
};

// One picture twice: top.jpg and FOLDER/x/a.jpg, both dated kOldTime.
void plantTree(const TempDir& dir, const std::string& folder) {
  const std::vector<uint8_t> picture = test::encodeJpeg(test::scene(64, 48, 41));
  test::createDirectories(dir.file(folder + "/x"));
  for (const std::string& name : {std::string("top.jpg"), folder + "/x/a.jpg"}) {
    test::writeFile(dir.file(name), picture);
    test::setFileStamp(dir.file(name), test::kOldTime);
  }
}

struct Entry {
  std::string path;
  bool isFile;
  int64_t written;  // files only
  bool operator==(const Entry&) const = default;
};

// Every entry of the tree, in path order, with the write time of each file.
std::vector<Entry> snapshot(const TempDir& dir) {
  std::vector<Entry> entries;
  for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
    const std::string path = fs::relative(e.path(), dir.path()).string();
    const bool isFile = e.is_regular_file();
    entries.push_back({path, isFile, isFile ? test::fileStamp(e.path().string()).write.seconds : 0});
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.path < b.path; });
  return entries;
}

std::vector<std::string> sortedLines(const std::string& text) {
  std::vector<std::string> lines = test::wholeLinesOf(text);
  std::sort(lines.begin(), lines.end());
  return lines;
}

const std::string kLoadedBoth = "\tload          2 images.\n";

TEST(OptionLikeFolders, ListingNamesBothFilesAndTouchesNothing) {
  for (const std::string folder : kOptionLikeFolders) {
    SCOPED_TRACE(folder);
    TempDir dir;
    plantTree(dir, folder);
    const std::vector<Entry> before = snapshot(dir);
    const RunResult r = test::runVesko({"**.jpg"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(sortedLines(r.out),
              (std::vector<std::string>{"\".\\" + folder + "\\x\\a.jpg\"", "\"top.jpg\""}));
    EXPECT_NE(r.err.find(kLoadedBoth), std::string::npos) << r.err;
    EXPECT_EQ(snapshot(dir), before);
  }
}

TEST(OptionLikeFolders, CopyScriptCopiesBothFilesAndTouchesNothing) {
  for (const std::string folder : kOptionLikeFolders) {
    SCOPED_TRACE(folder);
    TempDir dir;
    plantTree(dir, folder);
    const std::vector<Entry> before = snapshot(dir);
    const RunResult r = test::runVesko({"-C", "**.jpg"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::occurrences(r.out, " || cp -- "), 2u) << r.out;
    EXPECT_EQ(test::occurrences(r.out, " || cp -- 'top.jpg' 'tmp/img"), 1u) << r.out;
    EXPECT_EQ(test::occurrences(r.out, " || cp -- './" + folder + "/x/a.jpg' 'tmp/img"), 1u)
        << r.out;
    EXPECT_EQ(test::occurrences(r.out, "mv"), 0u) << r.out;
    EXPECT_NE(r.err.find(kLoadedBoth), std::string::npos) << r.err;
    EXPECT_EQ(snapshot(dir), before);
  }
}

TEST(OptionLikeFolders, TimestampsRedateBothFilesAndWriteNothingElse) {
  for (const std::string folder : kOptionLikeFolders) {
    SCOPED_TRACE(folder);
    TempDir dir;
    plantTree(dir, folder);
    std::vector<Entry> expected = snapshot(dir);
    const RunResult r = test::runVesko({"-t", "**.jpg"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(kLoadedBoth), std::string::npos) << r.err;
    // Both pictures get a whole minute of their own; nothing else changes.
    std::vector<Entry> after = snapshot(dir);
    ASSERT_EQ(after.size(), expected.size());
    int64_t redated[2] = {};
    int files = 0;
    for (size_t i = 0; i < after.size(); ++i) {
      if (!after[i].isFile || files == 2) continue;
      redated[files++] = after[i].written;
      EXPECT_NE(after[i].written, test::kOldTime) << after[i].path;
      EXPECT_EQ(after[i].written % 60, 0) << after[i].path;
      expected[i].written = after[i].written;
    }
    EXPECT_EQ(files, 2);
    EXPECT_NE(redated[0], redated[1]);
    EXPECT_EQ(after, expected);
  }
}

}  // namespace
}  // namespace vesko
