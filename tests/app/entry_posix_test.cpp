// The process boundary: failed writes to standard output and exhausted
// memory end the run with status 1 and one line saying so, never with
// status 0 or an abort. Each run changes its child process before the
// binary starts (standard output on /dev/full, closed or cut by a file size
// limit, an address-space limit), which takes fork.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "support/test_support_posix.h"

namespace vesko::test {
namespace {

const std::string kSamples = VESKO_SAMPLES_DIR;

std::string lastLine(const std::string& text) {
  if (text.empty()) return {};
  const size_t end = text.back() == '\n' ? text.size() - 1 : text.size();
  const size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
  return text.substr(start == std::string::npos ? 0 : start + 1, end - (start + 1));
}

void redirectStdout(const char* path, int flags) {
  const int fd = open(path, flags, 0600);
  if (fd < 0) _exit(125);
  dup2(fd, 1);
  close(fd);
}

struct WriteFailureCase {
  const char* name;
  std::vector<std::string> args;
  std::function<void(const std::string& dir)> inChild;
  const char* reason;
};

TEST(StandardOutput, AFailedWriteEndsWithStatusOneAndSaysWhy) {
  TempDir dir;
  const std::string cut = dir.path() + "/ren.bat";
  const std::vector<WriteFailureCase> cases = {
      {"listing to a full device", {"-a", "**.jpg"},
       [](const std::string&) { redirectStdout("/dev/full", O_WRONLY); },
       "No space left on device"},
      {"batch lines to a full device", {"-c", "-a", "**.jpg"},
       [](const std::string&) { redirectStdout("/dev/full", O_WRONLY); },
       "No space left on device"},
      {"standard output closed", {"-a", "**.jpg"}, [](const std::string&) { close(1); },
       "Bad file descriptor"},
      // A file size limit stands in for a disk that fills up: the batch file
      // is cut in the middle of a line.
      {"batch file cut by a size limit", {"-c", "-a", "**.jpg"},
       [cut](const std::string&) {
         redirectStdout(cut.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
         signal(SIGXFSZ, SIG_IGN);
         const rlimit limit{100, 100};
         if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
       },
       "File too large"},
  };
  for (const WriteFailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = runVeskoWith(c.args, kSamples, [&] { c.inChild(dir.path()); });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lastLine(r.err),
              std::string("standard output : file write error (") + c.reason + ").");
    // Everything else of the run is on standard error as usual.
    EXPECT_NE(r.err.find("\tnear|same "), std::string::npos);
  }
  EXPECT_EQ(readFile(cut).size(), 100u);  // cut inside a line
}

TEST(StandardOutput, AWriteThatSucceedsKeepsStatusZeroAndStderrClean) {
  TempDir dir;
  const std::string file = dir.path() + "/ren.bat";
  const RunResult plain = runVesko({"-c", "-a", "**.jpg"}, kSamples);
  const RunResult toFile = runVeskoWith({"-c", "-a", "**.jpg"}, kSamples, [&] {
    redirectStdout(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
  });
  ASSERT_EQ(plain.status, 0);
  EXPECT_EQ(toFile.status, 0);
  const std::vector<uint8_t> written = readFile(file);
  EXPECT_EQ(std::string(written.begin(), written.end()), plain.out);
  EXPECT_EQ(maskSeconds(toFile.err), maskSeconds(plain.err));
}

// Under any address-space limit at which the program starts at all, a run
// either completes with the full result or reports the shortage and ends
// with status 1: no abort, no partial result passed off as success.
RunResult runUnderAddressLimit(const std::vector<std::string>& args, rlim_t mb) {
  return runVeskoWith(args, kSamples, [mb] {
    const rlimit limit{mb << 20, mb << 20};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(125);
  });
}

TEST(MemoryLimits, ARunCompletesOrSaysNotEnoughMemory) {
  // A sanitizer build reserves more address space than any such limit.
  if (runUnderAddressLimit({"-?"}, 1024).status != 1)
    GTEST_SKIP() << "the binary does not start under an address-space limit";
  const RunResult full = runVesko({"-a", "**.jpg"}, kSamples);
  ASSERT_EQ(full.status, 0);
  int shortages = 0;
  for (rlim_t mb = 8; mb <= 320; mb += 8) {
    SCOPED_TRACE(std::to_string(mb) + " MB");
    const RunResult r = runUnderAddressLimit({"-a", "**.jpg"}, mb);
    if (r.status == 127 || r.status == 125) continue;  // the loader itself found no room
    if (r.status == 0) {
      EXPECT_EQ(r.out, full.out);
      EXPECT_EQ(maskSeconds(r.err), maskSeconds(full.err));
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(lastLine(r.err), "not enough memory.");
      ++shortages;
    }
  }
  RecordProperty("shortages", shortages);
}

}  // namespace
}  // namespace vesko::test
