// Re-dating files in result order: one whole minute apart, ending two
// minutes before the current minute, with missing files keeping their slot.
#include "output/timestamps.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "match/image_list.h"
#include "platform/file_times.h"
#include "platform/path_split.h"
#include "support/test_support.h"

namespace vesko {
namespace {

using test::TempDir;
using test::writeFile;

// 2021-03-04 05:06:37.1234567 UTC as a file time; its minute began at
// Unix time 1614834360.
constexpr int64_t kNowUnix = 1614834397;
constexpr uint64_t kNow =
    (static_cast<uint64_t>(kNowUnix) + kFileTimeUnixEpochSeconds) * kFileTimeUnitsPerSecond + 1234567;
constexpr int64_t kNowMinuteUnix = 1614834360;

struct StampCase {
  const char* name;
  // Result order; "-" is a missing file, "" a record without a path.
  std::vector<std::string> files;
  // Expected minutes before the current minute, per existing file name.
  std::map<std::string, int> minutesBefore;
};

TEST(StampFiles, WholeMinutesInResultOrder) {
  std::vector<std::string> ten;
  std::map<std::string, int> tenExpected;
  for (int k = 0; k < 10; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "p%d.jpg", k);
    ten.push_back(name);
    tenExpected[ten.back()] = 11 - k;  // first -11, last -2
  }
  const std::vector<StampCase> cases = {
      {"one picture", {"a.jpg"}, {{"a.jpg", 2}}},
      {"ten pictures", ten, tenExpected},
      {"missing file keeps its minute", {"a.jpg", "-", "c.jpg"}, {{"a.jpg", 4}, {"c.jpg", 2}}},
      {"record without a path", {"", "b.jpg"}, {{"b.jpg", 2}}},
      {"same file twice: the later slot remains", {"a.jpg", "b.jpg", "a.jpg"},
       {{"a.jpg", 2}, {"b.jpg", 3}}},
  };
  for (const StampCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::deque<ImageSignature> storage;
    std::vector<ImageSignature*> order;
    for (const std::string& f : c.files) {
      ImageSignature& s = storage.emplace_back();
      if (f == "-") {
        s.path = dir.path() + test::keptPath("\\missing.jpg");
      } else if (!f.empty()) {
        writeFile(dir.file(f), std::string("x"));
        // The separator the run keeps paths with.
        s.path = dir.path() + test::keptPath("\\") + f;
      }
      order.push_back(&s);
    }

    TimestampSequence sequence(kNow, order.size());
    test::CapturedStream report;
    stampFiles(order, sequence, report.stream);
    // One line for each file that is there by name and was not re-dated.
    std::string expectedReport;
    for (const std::string& f : c.files)
      if (f == "-") expectedReport += listedPath(dir.path() + test::keptPath("\\missing.jpg")) +
                                      " : file times not rewritten\n";
    EXPECT_EQ(report.text(), expectedReport);

    EXPECT_EQ(sequence.nextTime, (static_cast<uint64_t>(kNowMinuteUnix) + kFileTimeUnixEpochSeconds) *
                                         kFileTimeUnitsPerSecond -
                                     kFileTimeMinute);
    for (const auto& [name, minutes] : c.minutesBefore) {
      SCOPED_TRACE(name);
      const test::FileStamp s = test::fileStamp(dir.file(name));
      ASSERT_TRUE(s.found);
      EXPECT_EQ(s.write.seconds, kNowMinuteUnix - 60 * minutes);
      EXPECT_EQ(s.write.nanoseconds, 0u);
      EXPECT_EQ(s.access.seconds, s.write.seconds);
      EXPECT_EQ(s.access.nanoseconds, 0u);
    }
    EXPECT_FALSE(test::fileStamp(dir.file("missing.jpg")).found) << "a missing file must not be created";
  }
}

TEST(StampFiles, RealClockAndRecordCountOfTheRun) {
  TempDir dir;
  ImageList list;
  std::vector<ImageSignature*> order;
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
    writeFile(dir.file(name), std::string("x"));
    auto* record = new ImageSignature();  // the image list owns it from here
    record->path = dir.file(name);
    list.addRecord(record);
    order.push_back(record);
  }
  // The bounds come from the clock behind the file-time clock.
  const int64_t before = test::wallClockSeconds();
  TimestampSequence sequence(currentFileTime(), list.recordCount());
  stampFiles(order, sequence);
  const int64_t after = test::wallClockSeconds();

  const test::FileStamp first = test::fileStamp(dir.file("a.jpg"));
  const test::FileStamp last = test::fileStamp(dir.file("c.jpg"));
  ASSERT_TRUE(first.found && last.found);
  EXPECT_EQ(first.write.seconds % 60, 0);
  EXPECT_EQ(first.write.nanoseconds, 0u);
  // N = 3: the first file gets the current minute minus 4 minutes.
  EXPECT_GE(first.write.seconds, before / 60 * 60 - 4 * 60);
  EXPECT_LE(first.write.seconds, after / 60 * 60 - 4 * 60);
  EXPECT_EQ(last.write.seconds, first.write.seconds + 120);
  EXPECT_EQ(last.access.seconds, last.write.seconds);
}

}  // namespace
}  // namespace vesko
