// Loading threads that cannot be started: the load pass goes on with the
// workers it has, or on the calling thread alone, and its result is the
// result of a run on one thread.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/load_pipeline.h"
#include "image/damaged_jpegs.h"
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

// Pictures, a damaged file, a file that is not a JPEG and a missing file.
std::vector<std::string> writeFileSet(const test::TempDir& dir) {
  std::vector<std::string> paths;
  const std::vector<test::DamagedJpeg> damaged = test::damagedJpegs();
  for (int i = 0; i < 30; ++i) {
    paths.push_back(dir.file(std::string("f").append(std::to_string(i)).append(".jpg")));
    if (i == 7) {
      test::writeFile(paths.back(), damaged[0].bytes);
    } else if (i == 19) {
      test::writeFile(paths.back(), damaged.back().bytes);
    } else if (i == 11) {
      test::writeFile(paths.back(), std::string("text\n"));
    } else if (i != 23) {  // 23 stays missing
      const int base = i % 10;  // every picture has alike copies
      test::writeFile(paths.back(), test::encodeJpeg(test::scene(40 + 3 * base, 30 + 2 * base,
                                                                 static_cast<uint32_t>(base)),
                                                     60 + i));
    }
  }
  return paths;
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
  const std::vector<std::string> names = writeFileSet(dir);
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

// Ends a child process that cannot take on the limit with status 124.
void limitProcesses(rlim_t count) {
  test::dropRootRights();
  const rlimit limit{count, count};
  if (setrlimit(RLIMIT_NPROC, &limit) != 0) _exit(124);
}

// The same, for a child that starts the binary: the leak check of a
// sanitizer build needs a thread of its own at exit, so it is turned off.
void limitProcessesOfTheBinary(rlim_t count) {
  const char* options = std::getenv("ASAN_OPTIONS");
  const std::string withoutLeakCheck = std::string(options ? options : "") + ":detect_leaks=0";
  if (setenv("ASAN_OPTIONS", withoutLeakCheck.c_str(), 1) != 0) _exit(124);
  limitProcesses(count);
}

TEST(ThreadStart, ARunUnderAProcessLimitGivesTheOutputOfAnUnlimitedRun) {
  // RLIMIT_NPROC counts every process and thread of the user, and does not
  // bind root: the run drops to an unprivileged user first. With a limit of
  // 1 no thread starts; with 3, about two do.
  if (!test::unprivilegedCanRunVesko())
    GTEST_SKIP() << "an unprivileged user cannot run the binary";
  test::TempDir dir;
  const std::vector<std::string> paths = writeFileSet(dir);
  test::giveTreeToUnprivilegedUser(dir.path());
  if (!test::unprivilegedCanReach(dir.path()))
    GTEST_SKIP() << "an unprivileged user cannot reach " << dir.path();
  const std::string refused = test::inChildProcess([] {
    limitProcesses(1);
    try {
      std::thread([] {}).join();
      return "started";
    } catch (const std::system_error&) {
      return "refused";
    }
  });
  if (refused != "refused")
    GTEST_SKIP() << "a process limit does not stop threads here: " << refused;

  std::vector<std::string> args = {"-v", "-a"};
  args.insert(args.end(), paths.begin(), paths.end());
  const test::RunResult usual =
      test::runVeskoWith(args, dir.path(), [] { test::dropRootRights(); });
  ASSERT_EQ(usual.status, 0) << usual.err;
  ASSERT_NE(usual.out.find(" : file load error\n"), std::string::npos);
  for (rlim_t count : {1, 3}) {
    SCOPED_TRACE("at most " + std::to_string(count) + " processes");
    const test::RunResult r =
        test::runVeskoWith(args, dir.path(), [count] { limitProcessesOfTheBinary(count); });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, usual.out);
    EXPECT_EQ(test::maskSeconds(r.err), test::maskSeconds(usual.err));
  }
}

}  // namespace
}  // namespace vesko
