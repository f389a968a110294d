// The threads a run starts, counted in /proc while the run is held in its
// load pass: a run allowed one processor starts none, and a run given
// --threads=N starts N. The run is held by a pipe on its standard output
// that nobody reads: the file load error lines fill it, and the commit that
// prints the next one waits with the workers still alive (more files are
// named than may wait for their commit).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace vesko {
namespace {

// Threads of process `pid`, from /proc/PID/task.
size_t threadsOf(pid_t pid) {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task"))
    ++count;
  return count;
}

struct HeldRun {
  size_t threads = 0;  // while held
  int status = -1;
  size_t outBytes = 0;
};

// Runs the binary with `args` in `cwd`, on one processor when `oneProcessor`
// (the first of the test's own), waits until its standard output is full,
// counts its threads, then reads the rest and waits for its end.
HeldRun runHeld(const std::vector<std::string>& args, const std::string& cwd, bool oneProcessor) {
  int outPipe[2];
  if (pipe(outPipe) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> copies = args;
  std::string binary = VESKO_BINARY;
  std::vector<char*> argv{binary.data()};
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  cpu_set_t one;
  CPU_ZERO(&one);
  if (oneProcessor) {
    cpu_set_t mine;
    CPU_ZERO(&mine);
    if (sched_getaffinity(0, sizeof(mine), &mine) != 0) throw std::runtime_error("no mask");
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &mine)) {
        CPU_SET(cpu, &one);
        break;
      }
  }
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(126);
    dup2(outPipe[1], 1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    close(outPipe[0]);
    close(outPipe[1]);
    if (oneProcessor && sched_setaffinity(0, sizeof(one), &one) != 0) _exit(125);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  close(outPipe[1]);
  HeldRun run;
  // Full: the run's next write of up to a stdio buffer would not fit.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int waiting = 0; std::chrono::steady_clock::now() < deadline;) {
    int pending = 0;
    ioctl(outPipe[0], FIONREAD, &pending);
    if (pending >= 65536 - 8192 && ++waiting > 3) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  run.threads = threadsOf(pid);
  char buf[65536];
  for (ssize_t n; (n = read(outPipe[0], buf, sizeof buf)) > 0;) run.outBytes += static_cast<size_t>(n);
  close(outPipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(ThreadCount, ARunStartsTheThreadsItMayUseAndNoMore) {
  test::TempDir dir;
  // Missing files with names long enough that about two thousand error
  // lines fill the pipe; the long list names more than may wait for their
  // commit (2^17), so that workers cannot finish while the run is held.
  const std::string stem(24, 'x');
  const size_t shortList = 8000, longList = (size_t{1} << 17) + 4000;
  std::string list;
  for (size_t i = 0; i < longList; ++i) {
    list += "missing-" + stem + std::to_string(i) + ".jpg\n";
    if (i + 1 == shortList) test::writeFile(dir.file("short"), list);
  }
  test::writeFile(dir.file("long"), list);

  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool oneProcessor;
    size_t threads;
    size_t files;
  };
  const std::vector<Case> cases = {
      {"one processor allowed", {"@long"}, true, 1, longList},
      {"three threads", {"@long", "--threads=3"}, false, 4, longList},
      {"one thread", {"@short", "--threads=1"}, false, 1, shortList},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HeldRun run = runHeld(c.args, dir.path(), c.oneProcessor);
    EXPECT_EQ(run.threads, c.threads);
    EXPECT_EQ(run.status, 0);
    EXPECT_GT(run.outBytes, c.files * 40);
  }
}

}  // namespace
}  // namespace vesko
