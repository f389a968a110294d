/*
 * Checks that ArgList keeps its own copies of texts in order, stops at its limit and remembers
 * that it overflowed. Taking over another list replaces the contents and makes room again under
 * the same limit.
 */
#include "args/arg_list.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesko {
namespace {

TEST(ArgList, HoldsUpToItsLimitAndThenStaysOverflowed) {
  ArgList list(1, 3);
  EXPECT_TRUE(list.appendArg("a"));
  EXPECT_TRUE(list.appendLiteral("b"));
  EXPECT_TRUE(list.appendArg(std::string_view("c")));
  EXPECT_FALSE(list.overflowed());
  EXPECT_FALSE(list.appendArg("d"));
  EXPECT_TRUE(list.overflowed());
  // Once overflowed, nothing more is taken, of either kind.
  EXPECT_FALSE(list.appendLiteral("e"));
  EXPECT_FALSE(list.appendArg("f"));
  EXPECT_EQ(list.size(), 3u);
  EXPECT_EQ(list.texts(), (std::vector<std::string>{"a", "b", "c"}));
  // A list that takes over another keeps its limit.
  ArgList other(1, 3);
  other.appendArg("x");
  // The held texts give way to "x" alone, so "y" and "z" fit and "w" would be a fourth.
  list.takeOver(std::move(other));
  EXPECT_TRUE(list.appendArg("y"));
  EXPECT_TRUE(list.appendArg("z"));
  EXPECT_FALSE(list.appendArg("w"));
  EXPECT_EQ(list.texts(), (std::vector<std::string>{"x", "y", "z"}));
}

TEST(ArgList, KeepsCopiesInOrderAcrossGrowth) {
  ArgList list(1);
  std::string text = "first";
  list.appendArg(text.c_str());
  // The list must still hold "first", which a stored pointer or view would not ensure.
  text = "changed";
  list.appendArg(static_cast<const char*>(nullptr));  // does nothing
  for (int i = 0; i < 5000; ++i) ASSERT_TRUE(list.appendArg(std::to_string(i)));
  ASSERT_EQ(list.size(), 5001u);
  EXPECT_EQ(list.texts()[0], "first");
  // "first" takes index 0, which shifts each number up by one: 4095 is at 4096.
  EXPECT_EQ(list.texts()[4096], "4095");
  EXPECT_EQ(list.texts().back(), "4999");
  EXPECT_FALSE(list.overflowed());
}

}  // namespace
}  // namespace vesko
