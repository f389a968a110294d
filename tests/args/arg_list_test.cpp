#include "args/arg_list.h"

#include <gtest/gtest.h>

namespace vesko {
namespace {

TEST(ArgListCapacity, InitialIsNextMultipleOf4096AboveN) {
  struct Case {
    const char* name;
    uint32_t n, capacity;
  };
  const Case cases[] = {
      {"empty list", 0, 4096},
      {"one entry", 1, 4096},
      {"just below a step", 4095, 4096},
      {"exactly a step", 4096, 8192},
      {"above a step", 4097, 8192},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(initialArgCapacity(c.n), c.capacity);
  }
}

TEST(ArgListCapacity, GrowsBy4096UpToTheLimit) {
  struct Case {
    const char* name;
    uint32_t from;
    std::optional<uint32_t> to;
  };
  const Case cases[] = {
      {"ordinary step", 4096, 8192},
      {"last full step", 0xFFFFE000u, 0xFFFFF000u},
      {"step that would overflow", 0xFFFFF000u, 0xFFFFFFFFu},
      {"at the limit", 0xFFFFFFFFu, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(grownArgCapacity(c.from), c.to);
  }
}

TEST(ArgList, KeepsCopiesInOrderAcrossGrowth) {
  ArgList list(1);
  std::string text = "first";
  list.appendArg(text.c_str());
  text = "changed";
  list.appendArg(static_cast<const char*>(nullptr));  // does nothing
  for (int i = 0; i < 5000; ++i) ASSERT_TRUE(list.appendArg(std::to_string(i)));
  ASSERT_EQ(list.size(), 5001u);
  EXPECT_EQ(list.texts()[0], "first");
  EXPECT_EQ(list.texts()[4096], "4095");
  EXPECT_EQ(list.texts().back(), "4999");
  EXPECT_FALSE(list.overflowed());
}

}  // namespace
}  // namespace vesko
