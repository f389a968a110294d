// The program's standard output and error on Windows are text streams: every
// line, batch lines too, ends with CR LF, which cmd.exe and the editors of
// the system expect; no bare LF and no doubled CR get through.
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"
#include "support/test_support_win32.h"

namespace vesko {
namespace {

// Lines ended by CR LF, and no CR or LF elsewhere.
size_t crLfLines(const std::string& text) {
  size_t lines = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at byte " << i;
      ++lines;
    } else if (text[i] == '\r') {
      EXPECT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "CR alone at byte " << i;
      EXPECT_FALSE(i > 0 && text[i - 1] == '\r') << "CR CR at byte " << i;
    }
  }
  return lines;
}

TEST(StandardStreams, EveryLineEndsWithCrLf) {
  test::TempDir dir;
  const std::vector<uint8_t> picture = test::encodeJpeg(test::scene(64, 48, 31));
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) test::writeFile(dir.file(name), picture);
  const test::RunResult raw = test::runVeskoRaw({"-c", "-v", "*.jpg", "missing.jpg"}, dir.path());
  ASSERT_EQ(raw.status, 0) << raw.err;
  // A load error and three batch lines; the verbose and timing lines.
  EXPECT_EQ(crLfLines(raw.out), 4u) << raw.out;
  EXPECT_GE(crLfLines(raw.err), 8u) << raw.err;
  EXPECT_NE(raw.out.find("missing.jpg : file load error\r\n"), std::string::npos) << raw.out;
  EXPECT_NE(raw.out.find("copy\t\"a.jpg\"\t\"tmp\\img0000101-01-0064x0048.jpg\"\r\n"), std::string::npos) << raw.out;
}

}  // namespace
}  // namespace vesko
