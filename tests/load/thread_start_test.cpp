// Loading threads that cannot be started: the load pass goes on with the
// workers it has, or on the calling thread alone, and its result is the
// result of a run on one thread.
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "load/ordered_loader.h"
#include "load/thread_start_files.h"
#include "support/test_support.h"

namespace vesko {
namespace {

// What a commit sees of one file, record included.
std::string describe(const LoadedFile& f) {
  std::ostringstream s;
  s << f.path << (f.readOk ? " read" : " unread") << (f.fatal ? " fatal " : " ") << f.jpegWidth
    << "x" << f.jpegHeight << "/" << f.bitsPerPixel << " " << f.fileSize << " [" << f.messages
    << "]";
  if (f.record) {
    const ImageSignature& r = *f.record;
    s << " record " << r.path << " " << r.fileSize << " " << r.decodedWidth << " " << r.meanY10
      << " " << r.meanCb10 << " " << r.meanCr10 << " " << r.lumaMask;
  }
  s << "\n";
  return s.str();
}

enum class Refusal { threads, memory };

// A start that fails the way std::thread does once `allowed` threads run.
ThreadStart startingAtMost(unsigned allowed, Refusal refusal, std::atomic<unsigned>& tries) {
  return [allowed, refusal, &tries](std::function<void()> body) {
    if (tries++ >= allowed) {
      if (refusal == Refusal::memory) throw std::bad_alloc();
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    return std::thread(std::move(body));
  };
}

TEST(ThreadStart, TheLoadPassGoesOnWithTheThreadsItCouldStart) {
  test::TempDir dir;
  const std::vector<std::string> names = test::writeThreadStartFiles(dir);
  std::vector<const char*> paths;
  for (const std::string& s : names) paths.push_back(s.c_str());

  const auto trace = [&](unsigned workers, size_t stopAt, const ThreadStart& start,
                         bool& completed) {
    std::string seen;
    std::vector<uint8_t> buffer;
    size_t k = 0;
    completed = loadInOrder(
        paths, workers, true, buffer,
        [&](LoadedFile& f) {
          seen += describe(f);
          return k++ != stopAt;
        },
        LoadLimits{}, start);
    return seen;
  };
  struct Case {
    unsigned allowed;
    Refusal refusal;
    size_t stopAt;  // the commit that ends the pass; paths.size(): none
  };
  const Case cases[] = {
      {0, Refusal::threads, paths.size()}, {1, Refusal::threads, paths.size()},
      {3, Refusal::threads, paths.size()}, {0, Refusal::memory, paths.size()},
      {2, Refusal::memory, paths.size()},  {0, Refusal::threads, 12},
      {1, Refusal::threads, 12},           {3, Refusal::memory, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.allowed) + " started, then no " +
                 (c.refusal == Refusal::threads ? "thread" : "memory") + ", stop at " +
                 std::to_string(c.stopAt));
    bool serialCompleted = false, completed = false;
    const std::string serial = trace(1, c.stopAt, {}, serialCompleted);
    std::atomic<unsigned> tries{0};
    const std::string threaded =
        trace(8, c.stopAt, startingAtMost(c.allowed, c.refusal, tries), completed);
    EXPECT_EQ(threaded, serial);
    EXPECT_EQ(completed, serialCompleted);
    EXPECT_EQ(completed, c.stopAt == paths.size());
    // No start is tried after the first one that failed.
    EXPECT_EQ(tries.load(), c.allowed + 1);
  }
}

}  // namespace
}  // namespace vesko
