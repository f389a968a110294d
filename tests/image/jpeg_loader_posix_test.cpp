// Reading a file whole on POSIX systems: a FIFO is refused, without
// waiting for a writer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <vector>

#include "image/jpeg_loader.h"
#include "support/test_support.h"

namespace vesko {
namespace {

TEST(ReadFileIntoTest, RefusesAFifo) {
  test::TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("fifo.jpg").c_str(), 0600), 0);
  std::vector<uint8_t> buffer;
  EXPECT_FALSE(readFileInto(dir.file("fifo.jpg").c_str(), buffer));
  EXPECT_TRUE(buffer.empty());
}

}  // namespace
}  // namespace vesko
