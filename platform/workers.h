#pragma once
// The threads of the passes that share their work out: how many threads a
// worker setting stands for, and running a piece of work on that many.
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace vesko {

// The number of threads a worker setting stands for: 0 means one per
// processor the process may use (processorsAllowed()); never less than 1.
unsigned workerCount(unsigned setting);

// Processors the process may run on: those of its CPU affinity mask, fewer
// where a CPU quota of its control group allows less time; at least 1.
// Read from the system once and kept for the process.
unsigned processorsAllowed();

// Processors a cgroup v2 `cpu.max` text grants ("QUOTA PERIOD" in
// microseconds, QUOTA "max" for none), rounded up, at least 1; 0 when it
// sets no limit or cannot be read as such.
unsigned processorsOfCpuMax(std::string_view text);

// The same for cgroup v1's `cpu.cfs_quota_us` and `cpu.cfs_period_us`
// texts (a quota of -1 sets no limit).
unsigned processorsOfCfs(std::string_view quotaText, std::string_view periodText);

// The folders of the process's control groups, from the text of
// /proc/self/cgroup: the unified (v2) one from the "0::" line, and the one
// of the v1 hierarchy that holds the "cpu" controller. Empty when absent.
struct CgroupPaths {
  std::string unified;
  std::string cpu;
};
CgroupPaths cgroupPathsOf(std::string_view procSelfCgroup);

// The worker count of a process allowed `affinityProcessors` (0: not known,
// taken as `fallback`) under a quota of `quotaProcessors` (0: none): the
// smaller of the two, at least 1.
unsigned processorsWithin(unsigned affinityProcessors, unsigned quotaProcessors,
                          unsigned fallback);

// Runs work(worker) on up to `workers` threads, worker 0 being the calling
// thread. The work is handed out through shared counters, so threads that
// cannot be started only mean fewer hands. An exception from any worker is rethrown
// here once all have finished, as the one-thread pass would throw it.
template <typename Work>
void runOnWorkers(unsigned workers, Work&& work) {
  std::exception_ptr failure;
  std::mutex failureLock;
  auto guarded = [&work, &failure, &failureLock](unsigned w) {
    try {
      work(w);
    } catch (...) {
      std::lock_guard<std::mutex> hold(failureLock);
      if (!failure) failure = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  try {
    threads.reserve(workers - 1);
    for (unsigned w = 1; w < workers; ++w) threads.emplace_back(guarded, w);
  } catch (const std::system_error&) {
    // No more threads to be had: carry on with those that run.
  } catch (const std::bad_alloc&) {
  }
  guarded(0u);
  for (std::thread& t : threads) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace vesko
