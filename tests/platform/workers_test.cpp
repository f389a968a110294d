// The worker count a process is granted: the quota texts of its control
// groups, read without the system, and the count they give together with
// the affinity mask.
#include "platform/workers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesko {
namespace {

// Feeds fixed texts and numbers to the steps behind a worker count, so those results do not depend
// on the machine. Quota texts become a processor count, cgroup text gives the folder paths, and
// mask, quota and fallback combine into one number. Only the last test asks the real system, so it
// compares with processorsAllowed() or a lower bound.
TEST(Workers, ProcessorsOfCgroupQuotaTexts) {
  struct Case {
    const char* name;
    const char* cpuMax;     // cgroup v2; nullptr: the v1 files below
    const char* cfsQuota;
    const char* cfsPeriod;
    unsigned processors;    // 0: no limit
  };
  const std::vector<Case> cases = {
      {"v2 no limit", "max 100000\n", nullptr, nullptr, 0},
      {"v2 no limit, no period", "max\n", nullptr, nullptr, 0},
      {"v2 two processors", "200000 100000\n", nullptr, nullptr, 2},
      {"v2 half a processor rounds up to one", "50000 100000\n", nullptr, nullptr, 1},
      {"v2 1.5 processors round up to two", "150000 100000\n", nullptr, nullptr, 2},
      {"v2 just over four", "400001 100000", nullptr, nullptr, 5},
      {"v2 other period", "30000 10000\n", nullptr, nullptr, 3},
      {"v2 period left out", "300000", nullptr, nullptr, 3},
      {"v2 empty text (no file)", "", nullptr, nullptr, 0},
      {"v2 garbage", "lots 100000\n", nullptr, nullptr, 0},
      {"v2 zero period", "100000 0\n", nullptr, nullptr, 0},
      {"v1 no limit", nullptr, "-1\n", "100000\n", 0},
      {"v1 three processors", nullptr, "300000\n", "100000\n", 3},
      {"v1 a quarter rounds up", nullptr, "25000\n", "100000\n", 1},
      {"v1 2.5 processors", nullptr, "250000\n", "100000\n", 3},
      {"v1 period missing", nullptr, "300000\n", "", 0},
      {"v1 quota missing", nullptr, "", "100000\n", 0},
      {"v1 trailing garbage", nullptr, "300000x\n", "100000\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A null cpuMax picks the v1 pair; an empty one still goes to the v2 reader. Quotas round up:
    // 400001 / 100000 gives 5, and 25000 / 100000 gives 1, since 0 would mean no limit.
    const unsigned got =
        c.cpuMax ? processorsOfCpuMax(c.cpuMax) : processorsOfCfs(c.cfsQuota, c.cfsPeriod);
    EXPECT_EQ(got, c.processors);
  }
}

TEST(Workers, CgroupFoldersOfTheProcess) {
  struct Case {
    const char* name;
    const char* text;
    const char* unified;
    const char* cpu;
  };
  // Controllers match by whole name within the comma-separated list: cpu is found in "cpuacct,cpu"
  // but not in "cpuacct". The line "0::" gives the unified path.
  const std::vector<Case> cases = {
      {"v2 only", "0::/user.slice/session-2.scope\n", "/user.slice/session-2.scope", ""},
      {"v1 only, cpu with cpuacct",
       "5:memory:/a\n3:cpu,cpuacct:/docker/f00\n2:cpuset:/\n", "", "/docker/f00"},
      {"hybrid", "9:name=systemd:/\n2:cpuacct:/\n1:cpu:/\n0::/\n", "/", "/"},
      {"cpuacct is not cpu", "2:cpuacct:/x\n", "", ""},
      {"no final newline", "1:cpuacct,cpu:/y", "", "/y"},
      {"empty", "", "", ""},
      {"broken lines", "garbage\n1:cpu\n", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CgroupPaths paths = cgroupPathsOf(c.text);
    EXPECT_EQ(paths.unified, c.unified);
    EXPECT_EQ(paths.cpu, c.cpu);
  }
}

TEST(Workers, CountFromAffinityAndQuota) {
  struct Case {
    const char* name;
    unsigned affinity;
    unsigned quota;
    unsigned fallback;
    unsigned count;
  };
  // The smaller of mask and quota wins, unless one is 0: 15 and 2 give 2, 4 and 8 give 4. The
  // fallback replaces only a mask of 0, so 0, 3, 12 give 3; with nothing known the count is still
  // 1.
  const std::vector<Case> cases = {
      {"mask alone", 15, 0, 64, 15},
      {"mask of one processor", 1, 0, 64, 1},
      {"quota below the mask", 15, 2, 64, 2},
      {"quota above the mask", 4, 8, 64, 4},
      {"mask not known: the hardware threads", 0, 0, 12, 12},
      {"mask not known, quota", 0, 3, 12, 3},
      {"nothing known", 0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(processorsWithin(c.affinity, c.quota, c.fallback), c.count);
  }
}

TEST(Workers, SettingOverridesTheProcessorsAllowed) {
  EXPECT_EQ(workerCount(1), 1u);
  EXPECT_EQ(workerCount(7), 7u);
  // A setting of 0 leaves the choice to the system's count.
  EXPECT_EQ(workerCount(0), processorsAllowed());
  EXPECT_GE(processorsAllowed(), 1u);
}

}  // namespace
}  // namespace vesko
