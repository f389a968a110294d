// The terminal progress line: its texts, the fit to the terminal, when it
// is redrawn, and that erasing leaves nothing of it behind.
#include "output/progress.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace vesko {
namespace {

// What a terminal shows after the bytes: '\r' returns to the start of the
// line, every other byte overwrites the column it stands at.
std::string shownLine(const std::string& bytes) {
  std::string line;
  size_t column = 0;
  for (char c : bytes) {
    if (c == '\r') {
      column = 0;
      continue;
    }
    if (column < line.size())
      line[column] = c;
    else
      line += c;
    ++column;
  }
  return line;
}

TEST(ProgressText, LoadAndMatch) {
  EXPECT_EQ(loadProgressText(0, 10, 0.0), "loading 0/10 files");
  EXPECT_EQ(loadProgressText(3, 10, 0.05), "loading 3/10 files");  // too early for a rate
  EXPECT_EQ(loadProgressText(250, 1000, 0.5), "loading 250/1000 files, 500 files/s");
  EXPECT_EQ(matchProgressText(1234), "matching 1234 pictures...");
}

TEST(ProgressText, FitsBeforeTheLastColumn) {
  EXPECT_EQ(fittedToColumns("abcdef", 80), "abcdef");
  EXPECT_EQ(fittedToColumns("abcdef", 7), "abcdef");
  EXPECT_EQ(fittedToColumns("abcdef", 6), "abcde");
  EXPECT_EQ(fittedToColumns("abcdef", 1), "");
  EXPECT_EQ(fittedToColumns("abcdef", 0), "");
}

TEST(ProgressLine, DisabledWritesNothing) {
  test::CapturedStream err;
  ProgressLine progress;
  progress.loading(1, 2, 0.0);
  progress.matching(2);
  progress.erase();
  EXPECT_EQ(err.text(), "");
}

TEST(ProgressLine, RedrawnAtTheEdgesAndTenTimesASecond) {
  test::CapturedStream err;
  ProgressLine progress;
  progress.enable(err.stream, 80);
  progress.loading(1, 1000, 0.001);
  progress.loading(2, 1000, 0.05);  // within a tenth of the last: skipped
  EXPECT_EQ(shownLine(err.text()), "loading 1/1000 files");
  progress.loading(3, 1000, 0.2);
  EXPECT_EQ(shownLine(err.text()), "loading 3/1000 files, 15 files/s");
  progress.loading(1000, 1000, 0.21);  // the last file always
  EXPECT_EQ(shownLine(err.text()), "loading 1000/1000 files, 4761 files/s");
}

TEST(ProgressLine, ShorterTextBlanksTheRestAndEraseWipesAll) {
  test::CapturedStream err;
  ProgressLine progress;
  progress.enable(err.stream, 80);
  progress.loading(1, 100000, 0.5);
  progress.matching(3);
  const std::string longer = loadProgressText(1, 100000, 0.5);
  const std::string shorter = matchProgressText(3);
  ASSERT_LT(shorter.size(), longer.size());
  // The rest of the longer line blanked.
  EXPECT_EQ(shownLine(err.text()), shorter + std::string(longer.size() - shorter.size(), ' '));
  progress.erase();
  const std::string all = err.text();
  EXPECT_EQ(all.back(), '\r');  // the cursor back at the start
  EXPECT_EQ(shownLine(all).find_first_not_of(' '), std::string::npos);
  progress.erase();  // nothing shown: nothing written
  EXPECT_EQ(err.text(), all);
}

TEST(ProgressLine, NeverReachesTheLastColumn) {
  test::CapturedStream err;
  ProgressLine progress;
  progress.enable(err.stream, 12);
  progress.loading(1, 100, 0.0);
  EXPECT_EQ(shownLine(err.text()), "loading 1/1");
}

}  // namespace
}  // namespace vesko
