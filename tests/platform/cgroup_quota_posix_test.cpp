// The CPU quota of the process's control groups, read from a folder tree
// laid out as the cgroup file systems are mounted: a quota on any parent of
// the process's group, up to the hierarchy's root, limits the threads.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/workers.h"
#include "support/test_support.h"

namespace vesko {
namespace {

TEST(CgroupQuota, TheSmallestQuotaOfTheGroupAndItsParents) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // below the mount
    const char* procSelfCgroup;
    unsigned processors;  // 0: no limit
  };
  // A cgroup v1 line: the hierarchy's number, its controllers separated by commas, and the group's
  // path.
  const std::string v1 = "4:cpu,cpuacct:/a/b\n";
  // The limit is quota divided by period, rounded up: 300000/100000 gives 3, and 250000/100000 is
  // 2.5 and gives 3. "max" in v2 and -1 in v1 set no limit at their level, so the parents decide.
  // The v1 folder may be named after the whole controller list or after cpu alone.
  const std::vector<Case> cases = {
      {"v2 no quota anywhere", {{"a/b/cpu.max", "max 100000\n"}, {"a/cpu.max", "max 100000\n"}},
       "0::/a/b\n", 0},
      {"v2 the group's own quota", {{"a/b/cpu.max", "300000 100000\n"}}, "0::/a/b\n", 3},
      {"v2 the parent's quota",
       {{"a/b/cpu.max", "max 100000\n"}, {"a/cpu.max", "200000 100000\n"}}, "0::/a/b\n", 2},
      {"v2 the root's quota", {{"a/b/cpu.max", "max 100000\n"}, {"cpu.max", "100000 100000\n"}},
       "0::/a/b\n", 1},
      {"v2 a smaller own quota under a parent's",
       {{"a/b/cpu.max", "100000 100000\n"}, {"a/cpu.max", "400000 100000\n"}}, "0::/a/b\n", 1},
      {"v2 the group is the root", {{"cpu.max", "200000 100000\n"}}, "0::/\n", 2},
      {"v2 in the hybrid layout", {{"unified/a/cpu.max", "200000 100000\n"}}, "0::/a/b\n", 2},
      {"v2 a sibling's quota does not count", {{"a/c/cpu.max", "100000 100000\n"}}, "0::/a/b\n", 0},
      {"v1 the parent's quota",
       {{"cpu,cpuacct/a/b/cpu.cfs_quota_us", "-1\n"},
        {"cpu,cpuacct/a/b/cpu.cfs_period_us", "100000\n"},
        {"cpu,cpuacct/a/cpu.cfs_quota_us", "250000\n"},
        {"cpu,cpuacct/a/cpu.cfs_period_us", "100000\n"}},
       v1.c_str(), 3},
      {"v1 the root's quota",
       {{"cpu/cpu.cfs_quota_us", "200000\n"}, {"cpu/cpu.cfs_period_us", "100000\n"}},
       v1.c_str(), 2},
      {"v1 and v2: the smaller",
       {{"a/cpu.max", "400000 100000\n"},
        {"cpu/a/cpu.cfs_quota_us", "200000\n"},
        {"cpu/a/cpu.cfs_period_us", "100000\n"}},
       "4:cpu,cpuacct:/a/b\n0::/a/b\n", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new tree for each case, or quota files left by the case before would still limit this one.
    test::TempDir mount;
    test::createDirectories(mount.file("a/b"));
    for (const auto& [path, text] : c.files) {
      // For a file at the mount's root rfind finds no slash, and npos + 1 wraps to 0, so the
      // directory part is empty and the mount itself is meant. "a/cpu.max" gives "a/".
      test::createDirectories(mount.file(path.substr(0, path.rfind('/') + 1)));
      test::writeFile(mount.file(path), text);
    }
    EXPECT_EQ(cgroupQuotaProcessors(mount.path(), c.procSelfCgroup), c.processors);
  }
}

TEST(CgroupQuota, NoGroupOrNoTreeSetsNoLimit) {
  test::TempDir mount;
  // The root has a quota of one processor, so the 0 for an empty group text shows that the tree is
  // not consulted without a group, not that it holds no quota.
  test::writeFile(mount.file("cpu.max"), std::string("100000 100000\n"));
  EXPECT_EQ(cgroupQuotaProcessors(mount.path(), ""), 0u);
  // A mount folder that does not exist counts as no limit, not as an error.
  EXPECT_EQ(cgroupQuotaProcessors(mount.file("absent"), "0::/a\n"), 0u);
}

}  // namespace
}  // namespace vesko
