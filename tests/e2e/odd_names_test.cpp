// Odd file names through the whole program: spaces, a leading '-', percent
// signs, letters beyond ASCII in UTF-8 and names of 255 bytes, with what
// each system adds to them (odd_names.h), in listings, batch lines, -t,
// wildcard expansion and response files.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "e2e/odd_names.h"
#include "support/test_support.h"

namespace vesko {
namespace {

using test::OddName;
using test::OddNames;
using test::oddNames;
using test::RunResult;

TEST_F(OddNames, NearListingPrintsEveryNameAsItIs) {
  const RunResult r = run({"**.jpg"});
  EXPECT_EQ(r.status, 0) << r.err;
  size_t expectedSize = 0;
  for (const OddName& n : oddNames()) {
    SCOPED_TRACE(n.what);
    const std::string line = "\"" + n.listed + "\"\n";
    EXPECT_EQ(test::occurrences(r.out, line), 1u);
    expectedSize += line.size();
  }
  EXPECT_EQ(r.out.size(), expectedSize) << r.out;
  // The counts stand right-aligned in their columns, however many names
  // this system holds.
  char load[64], near[64];
  std::snprintf(load, sizeof load, "\tload      %5zu images.\n", oddNames().size());
  std::snprintf(near, sizeof near, "\tnear|same %5zu images.\n", oddNames().size());
  EXPECT_NE(r.err.find(load), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(near), std::string::npos) << r.err;
}

TEST_F(OddNames, FoundNamesWithADashAreNeverOptions) {
  // "-t.jpg" and "-v.jpg" found by the wildcard must not re-date anything or
  // turn on the verbose lines; "-x.jpg" must not end the run.
  const RunResult r = run({"**.jpg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find("images loading..."), std::string::npos) << r.err;
  for (const OddName& n : oddNames()) {
    SCOPED_TRACE(n.what);
    EXPECT_EQ(test::fileStamp(dir.file(n.file)).write.seconds, test::kOldTime);
  }
}

TEST_F(OddNames, BatchLinesRefuseNamesThatCannotBeQuoted) {
  struct Mode {
    const char* option;
    std::string verb;
    std::string prefix;  // as the batch line writes it
  };
  const Mode modes[] = {
      {"-c", "copy", "tmp\\img"},
      {"-mout\\", "move", "out\\"},
      {"-m%TEMP%\\", "move", "%%TEMP%%\\"},
  };
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.option);
    const std::string& verb = m.verb;
    const std::string& prefix = m.prefix;
    const RunResult r = run({m.option, "**.jpg"});
    EXPECT_EQ(r.status, 0) << r.err;
    size_t safe = 0;
    for (const OddName& n : oddNames()) {
      SCOPED_TRACE(n.what);
      const std::string refusal = n.shown + " : file name cannot be written to a batch line\n";
      if (n.batchSafe) {
        ++safe;
        const std::string& written = n.batched.empty() ? n.listed : n.batched;
        const std::string head = verb + "\t\"" + written + "\"\t\"" + prefix + "00001";
        const size_t at = r.out.find(head);
        ASSERT_NE(at, std::string::npos) << r.out;
        const size_t end = r.out.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(r.out.substr(end - 15, 16), "-0064x0048.jpg\"\n");
      } else {
        EXPECT_EQ(test::occurrences(r.err, refusal), 1u) << r.err;
        EXPECT_EQ(r.out.find(n.listed), std::string::npos);
      }
    }
    // One line per name that may stand in a batch line, and nothing else.
    EXPECT_EQ(test::occurrences(r.out, "\n"), safe) << r.out;
    EXPECT_EQ(test::occurrences(r.out, verb + "\t"), safe);
  }
}

TEST_F(OddNames, TimestampsRewriteEveryNameOneMinuteApart) {
  const int64_t before = test::wallClockSeconds();
  const RunResult r = run({"-t", "-c", "**.jpg"});
  const int64_t after = test::wallClockSeconds();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.find("batch line"), std::string::npos) << r.err;

  // N files get the N whole minutes that end two minutes before the current
  // one.
  const int64_t n = static_cast<int64_t>(oddNames().size());
  std::set<int64_t> minutes;
  for (const OddName& name : oddNames()) {
    SCOPED_TRACE(name.what);
    const test::FileStamp t = test::fileStamp(dir.file(name.file));
    EXPECT_TRUE(t.found);
    EXPECT_EQ(t.write.seconds % 60, 0);
    EXPECT_EQ(t.write.nanoseconds, 0u);
    EXPECT_EQ(t.access.seconds, t.write.seconds);
    EXPECT_EQ(t.access.nanoseconds, 0u);
    minutes.insert(t.write.seconds);
  }
  ASSERT_EQ(minutes.size(), oddNames().size());
  const int64_t first = *minutes.begin();
  EXPECT_EQ(*minutes.rbegin(), first + 60 * (n - 1));
  EXPECT_GE(first, before / 60 * 60 - 60 * (n + 1));
  EXPECT_LE(first, after / 60 * 60 - 60 * (n + 1));
}

TEST_F(OddNames, ResponseFileNameAcrossAReadBlockIsNeverAnOption) {
  // The line is longer than one 16 384-byte read block, and "x-t.jpg" starts
  // two bytes before the block ends: it stays one name, so "-t.jpg" never
  // becomes the option -t that would re-date the files.
  test::writeFile(dir.file("x-t.jpg"), test::encodeJpeg(test::scene(64, 48, 11)));
  test::setFileStamp(dir.file("x-t.jpg"), test::kOldTime);
  test::writeFile(dir.file("list.txt"), std::string(16382, ' ') + "x-t.jpg \"my photo.jpg\"\n");
  const RunResult r = run({"@list.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(test::occurrences(r.out, "\"x-t.jpg\"\n"), 1u) << r.out;
  EXPECT_EQ(test::occurrences(r.out, "\"my photo.jpg\"\n"), 1u) << r.out;
  EXPECT_EQ(test::occurrences(r.out, "\n"), 2u) << r.out;
  for (const char* name : {"x-t.jpg", "my photo.jpg"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(test::fileStamp(dir.file(name)).write.seconds, test::kOldTime);
  }
}

}  // namespace
}  // namespace vesko
