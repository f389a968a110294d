// Limits only POSIX systems can set up: a directory tree deeper than the
// path limit, made with the *at() calls, and many files under a low
// descriptor limit.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "args/deep_tree_posix.h"
#include "support/test_support.h"
#include "support/test_support_posix.h"

namespace vesko {
namespace {

using test::RunResult;
using test::TempDir;

TEST(Limits, TreeDeeperThanThePathLimit) {
  // 50 levels of 200-character names, about 10 000 characters deep: the
  // search goes as deep as the expansion's 8191 characters reach and stops
  // there. Each file found is loaded, or, beyond the operating system's own
  // path limit, gets its load error line: none is left out in silence.
  TempDir dir;
  const std::vector<uint8_t> picture = test::encodeJpeg(test::scene(32, 24, 6));
  const std::string name(200, 'd');
  test::DeepTree tree(dir.path(), 50, name, std::string(picture.begin(), picture.end()));
  ASSERT_EQ(tree.depth(), 50);
  const RunResult r = test::runVesko({"-a", "**.jpg"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> loaded, failed;
  const std::string error = " : file load error";
  for (const std::string& line : test::wholeLinesOf(r.out)) {
    if (line.size() > error.size() && line.compare(line.size() - error.size(), error.size(), error) == 0)
      failed.push_back(line.substr(0, line.size() - error.size()));
    else if (line != "\"\"")  // the record of a file that failed
      loaded.push_back(line.substr(1, line.size() - 2));
  }
  const long pathMax = pathconf(dir.path().c_str(), _PC_PATH_MAX);
  std::string path;
  size_t levels = 0, expectLoaded = 0;
  while ((path + name + "\\f.jpg").size() <= 8191) {
    path += name + "\\";
    ++levels;
    if (pathMax <= 0 || (path + "f.jpg").size() < static_cast<size_t>(pathMax)) ++expectLoaded;
  }
  ASSERT_LT(levels, 50u);
  EXPECT_EQ(loaded.size() + failed.size(), levels);
  EXPECT_EQ(loaded.size(), expectLoaded);
  // Outermost first, each level once, the loaded ones before the failed.
  path.clear();
  for (size_t i = 0; i < levels; ++i) {
    SCOPED_TRACE(i);
    path += name + "\\";
    const std::string& got = i < loaded.size() ? loaded[i] : failed[i - loaded.size()];
    EXPECT_EQ(got, path + "f.jpg");
  }
}

TEST(Limits, ManyFilesUnderALowDescriptorLimit) {
  // Every file is closed as soon as it has been read or re-dated: 1000 files
  // under a limit of a few dozen descriptors all load and all get new times.
  TempDir dir;
  const std::vector<uint8_t> picture = test::encodeJpeg(test::scene(32, 24, 7));
  constexpr int kFiles = 1000;
  for (int i = 0; i < kFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "p%04d.jpg", i);
    test::writeFile(dir.file(name), picture);
  }
  // Room for the standard streams and one open file per loading thread.
  const rlim_t limit = 32 + std::thread::hardware_concurrency();
  const auto lowLimit = [limit] {
    const rlimit l{limit, limit};
    if (setrlimit(RLIMIT_NOFILE, &l) != 0) _exit(124);
  };

  const RunResult listed = test::runVeskoWith({"-a", "*.jpg"}, dir.path(), lowLimit);
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out.find("file load error"), std::string::npos);
  EXPECT_EQ(test::wholeLinesOf(listed.out).size(), static_cast<size_t>(kFiles));
  EXPECT_NE(listed.err.find("\tload       1000 images.\n"), std::string::npos) << listed.err;

  const int64_t before = test::wallClockSeconds();
  const RunResult stamped = test::runVeskoWith({"-t", "*.jpg"}, dir.path(), lowLimit);
  const int64_t after = test::wallClockSeconds();
  EXPECT_EQ(stamped.status, 0) << stamped.err;
  EXPECT_EQ(stamped.out, "");
  std::set<int64_t> minutes;
  for (int i = 0; i < kFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "p%04d.jpg", i);
    const test::FileStamp s = test::fileStamp(dir.file(name));
    ASSERT_TRUE(s.found) << name;
    minutes.insert(s.write.seconds);
  }
  ASSERT_EQ(minutes.size(), static_cast<size_t>(kFiles));
  EXPECT_GE(*minutes.begin(), before / 60 * 60 - 60 * (kFiles + 1));
  EXPECT_LE(*minutes.rbegin(), after / 60 * 60 - 120);
}

}  // namespace
}  // namespace vesko
