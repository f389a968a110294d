// The processors a POSIX process may use: its affinity mask and the CPU
// quota of its control group.
#include <sched.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "platform/workers.h"

namespace vesko {

namespace {

// The whole text of a small system file; empty when it cannot be read.
std::string fileText(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::string();
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

unsigned affinityProcessors() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
#endif
  return 0;
}

// Keeps in `smallest` the least of the quotas offered, 0 standing for none.
void takeSmallest(unsigned& smallest, unsigned quota) {
  if (quota != 0 && (smallest == 0 || quota < smallest)) smallest = quota;
}

// The smallest quota of a control group folder and its parents up to the
// hierarchy's root (within a container the process's own group is often the
// root that the container sees). `read` gives the processors one folder's
// files grant, 0 for none.
template <typename ReadFolder>
unsigned smallestQuota(const std::string& root, std::string path, ReadFolder read) {
  unsigned smallest = 0;
  for (;;) {
    takeSmallest(smallest, read(root + path));
    if (path.empty() || path == "/") break;
    const size_t slash = path.find_last_of('/');
    path = slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
  }
  return smallest;
}

}  // namespace

unsigned cgroupQuotaProcessors(const std::string& mount, std::string_view procSelfCgroup) {
  const CgroupPaths paths = cgroupPathsOf(procSelfCgroup);
  unsigned quota = 0;
  const auto readV2 = [](const std::string& folder) {
    return processorsOfCpuMax(fileText(folder + "/cpu.max"));
  };
  const auto readV1 = [](const std::string& folder) {
    return processorsOfCfs(fileText(folder + "/cpu.cfs_quota_us"),
                           fileText(folder + "/cpu.cfs_period_us"));
  };
  if (!paths.unified.empty()) {
    takeSmallest(quota, smallestQuota(mount, paths.unified, readV2));
    takeSmallest(quota, smallestQuota(mount + "/unified", paths.unified, readV2));
  }
  if (!paths.cpu.empty()) {
    for (const char* hierarchy : {"/cpu", "/cpu,cpuacct", "/cpuacct,cpu"})
      takeSmallest(quota, smallestQuota(mount + hierarchy, paths.cpu, readV1));
  }
  return quota;
}

unsigned processorsAllowed() {
  static const unsigned count = processorsWithin(
      affinityProcessors(), cgroupQuotaProcessors("/sys/fs/cgroup", fileText("/proc/self/cgroup")),
      std::thread::hardware_concurrency());
  return count;
}

}  // namespace vesko
