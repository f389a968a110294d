// Every file named twice on the command line ('*.jpg' and '**.jpg' both
// find it): the move script moves each file once and runs to its end, the
// second line of each file being a comment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/odd_names.h"
#include "support/test_support.h"

namespace vesko {
namespace {

namespace fs = std::filesystem;

TEST(NamedTwice, MoveScriptMovesEveryFileOnceAndRunsToTheEnd) {
  test::TempDir dir;
  const std::vector<std::string> names = {"a.jpg", "b.jpg", "c.jpg"};
  for (size_t k = 0; k < names.size(); ++k)
    test::writeFile(dir.file(names[k]), test::encodeJpeg(test::scene(64, 48, 30 + static_cast<int>(k))));
  const test::RunResult made = test::runVesko({"-M", "-a", "*.jpg", "**.jpg"}, dir.path());
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(test::occurrences(made.out, "|| mv -- "), names.size()) << made.out;
  EXPECT_EQ(test::occurrences(made.out, ".jpg : same file as an earlier line\n"), names.size())
      << made.out;
  test::writeFile(dir.file("move.sh"), made.out);
  const std::string command = "cd '" + dir.path() + "' && sh move.sh 2>/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0);
  for (const std::string& name : names) EXPECT_FALSE(fs::exists(dir.file(name))) << name;
  size_t moved = 0;
  for (const auto& entry : fs::directory_iterator(dir.file("tmp"))) moved += entry.is_regular_file();
  EXPECT_EQ(moved, names.size());
}

TEST(NamedTwice, BatchMoveLinesNameEachFileOnce) {
  test::TempDir dir;
  test::writeFile(dir.file("a.jpg"), test::encodeJpeg(test::scene(64, 48, 30)));
  fs::create_hard_link(dir.file("a.jpg"), dir.file("link.jpg"));
  const test::RunResult r = test::runVesko({"-m", "-a", "a.jpg", "link.jpg", "a.jpg"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(test::occurrences(r.out, "move\t"), 1u) << r.out;
  EXPECT_EQ(test::occurrences(r.out, "rem \""), 2u) << r.out;
  // The JSON listing still names every record.
  const test::RunResult json = test::runVesko({"-j", "-a", "a.jpg", "link.jpg", "a.jpg"}, dir.path());
  EXPECT_EQ(test::occurrences(json.out, "\"path\":"), 3u) << json.out;
}

}  // namespace
}  // namespace vesko
