#pragma once
// The threads of the passes that share their work out: how many threads a
// worker setting stands for, and running a piece of work on that many.
#include <exception>
#include <mutex>
#if defined(__GLIBC__)
#include <pthread.h>
#endif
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

// Processors the CPU quotas of the process's control groups grant: the
// smallest quota of its cgroup v2 group and of its v1 "cpu" group (both
// named by `procSelfCgroup`, the text of /proc/self/cgroup) and of their
// parents up to each hierarchy's root, read from the control group file
// systems mounted below `mount` (/sys/fs/cgroup: itself or "unified" for
// v2, "cpu", "cpu,cpuacct" or "cpuacct,cpu" for v1); 0 when none sets a
// limit. Windows has no control groups: 0 there.
unsigned cgroupQuotaProcessors(const std::string& mount, std::string_view procSelfCgroup);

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

// Makes a mutex that is locked and unlocked many times a second by several
// threads, for moments each, spin a little before its thread sleeps (where
// the C library offers it: glibc's adaptive mutexes); call before the
// mutex is first used. A thread that finds it held then mostly gets it a
// few hundred nanoseconds later without the cost of sleeping and being
// woken.
inline void spinBeforeSleeping(std::mutex& mutex) {
#if defined(__GLIBC__) && defined(PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP)
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0) return;
  if (pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP) == 0)
    pthread_mutex_init(mutex.native_handle(), &attributes);
  pthread_mutexattr_destroy(&attributes);
#else
  (void)mutex;
#endif
}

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
