// A run under a process limit: the threads the limit refuses only mean
// fewer hands, and the output is that of an unlimited run. RLIMIT_NPROC and
// another user's rights are POSIX's.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "load/thread_start_files.h"
#include "support/test_support.h"
#include "support/test_support_posix.h"

namespace vesko {
namespace {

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
  const std::vector<std::string> paths = test::writeThreadStartFiles(dir);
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
