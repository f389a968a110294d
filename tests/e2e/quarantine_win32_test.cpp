// The cmd form of the quarantine run by cmd itself: the copies that are not
// kept go below the folder with their bytes, names with '%', '&', '^', '!'
// and parentheses included, and undo.cmd puts everything back.
#include <direct.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "support/test_support_win32.h"

namespace vesko {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::vector<uint8_t>>;

Files filesBelow(const std::string& root) {
  Files files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), root).generic_string()] =
          test::readFile(entry.path().string());
  return files;
}

// Runs a batch file (a relative name without spaces) in `dir` through cmd;
// its exit status.
int runBatch(const std::string& dir, const std::string& batch) {
  char previous[4096];
  if (!_getcwd(previous, sizeof previous) || _chdir(dir.c_str()) != 0) return -1;
  const int status = std::system((batch + " >nul 2>batch.err").c_str());
  _chdir(previous);
  return status;
}

TEST(QuarantineCmd, CmdMovesTheCopiesAsideAndUndoPutsThemBack) {
  test::TempDir dir;
  const std::string pics = dir.file("pics");
  test::createDirectories(pics + "/sub dir");
  const test::Bitmap scene = test::scene(320, 240, 51);
  const std::vector<uint8_t> mid = test::encodeJpeg(scene);
  test::writeFile(pics + "/big.jpg", test::encodeJpeg(test::resized(scene, 640, 480)));
  for (const char* name : {"sub dir/small%x%.jpg", "a&b (1).jpg", "caret^!.jpg", "mid.jpg"})
    test::writeFile(pics + "/" + name, mid);
  test::writeFile(pics + "/lone.jpg", test::encodeJpeg(test::scene(120, 90, 52)));
  const Files original = filesBelow(pics);

  const test::RunResult r = test::runVeskoRaw(
      {"--keep=pixels", "--quarantine-cmd=q", "*.jpg", "sub dir\\*.jpg"}, pics);
  ASSERT_EQ(r.status, 0) << r.err;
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
      EXPECT_EQ(now["q/" + name], bytes);
    }
  }

  ASSERT_EQ(runBatch(pics, "q\\undo.cmd"), 0);
  now = filesBelow(pics);
  now.erase("batch.err");
  ASSERT_EQ(now.count("q/undo.cmd"), 1u);
  now.erase("q/undo.cmd");
  EXPECT_EQ(now, original);
  EXPECT_FALSE(fs::exists(pics + "/q/sub dir"));
}

}  // namespace
}  // namespace vesko
