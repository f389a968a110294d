#pragma once
// The threads of the passes that share their work out: how many threads a
// worker setting stands for, and running a piece of work on that many.
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace vesko {

// The number of threads a worker setting stands for: 0 means one per
// hardware thread; never less than 1.
unsigned workerCount(unsigned setting);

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
