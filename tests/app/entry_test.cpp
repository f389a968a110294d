// The run's last boundaries: exceptions that escape the run become one line
// and status 1; a write to standard output that failed at any time makes the
// finish fail, even when the final flush itself succeeds.
#include "app/entry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace vesko {
namespace {

TEST(RunGuarded, EscapedExceptionsBecomeOneLineAndStatusOne) {
  struct Case {
    const char* name;
    std::function<int()> body;
    int status;
    const char* line;
  };
  const std::vector<Case> cases = {
      {"a run that returns", [] { return 0; }, 0, ""},
      {"a run that fails on its own", [] { return 1; }, 1, ""},
      {"no memory", []() -> int { throw std::bad_alloc(); }, 1, "not enough memory.\n"},
      {"a container over its size limit",
       []() -> int {
         std::vector<int> tooLarge;
         tooLarge.reserve(tooLarge.max_size() + 1);  // throws std::length_error
         return 0;
       },
       1, "not enough memory.\n"},
      {"another exception", []() -> int { throw std::runtime_error("disk on fire"); }, 1,
       "vesko: disk on fire\n"},
      {"something else thrown", []() -> int { throw 7; }, 1, "vesko: unexpected error\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::CapturedStream err;
    EXPECT_EQ(runGuarded(c.body, err.stream), c.status);
    EXPECT_EQ(err.text(), c.line);
  }
}

TEST(FinishOutput, AnEarlierFailureFailsTheFinishThoughTheFlushSucceeds) {
  test::TempDir dir;
  for (const bool earlierFailure : {false, true}) {
    SCOPED_TRACE(earlierFailure);
    test::writeFile(dir.file("out.txt"), std::string("written\n"));
    FILE* out = std::fopen(dir.file("out.txt").c_str(), "rb");
    ASSERT_NE(out, nullptr);
    // A write to a stream opened for reading fails and sets its error
    // flag, and leaves nothing for the final flush to write.
    if (earlierFailure) {
      EXPECT_EQ(std::fputc('x', out), EOF);
    }
    test::CapturedStream err;
    EXPECT_EQ(finishOutput(out, err.stream), !earlierFailure);
    EXPECT_EQ(err.text(), earlierFailure ? "standard output : file write error (output lost).\n" : "");
  }
}

}  // namespace
}  // namespace vesko
