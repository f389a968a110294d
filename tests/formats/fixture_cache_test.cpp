// The keys of stored fixtures: the same for the same recipe and input on
// every run and system, whatever temporary folder the test made them in.
#include <gtest/gtest.h>

#include "support/fixture_cache.h"

namespace vesko {
namespace {

TEST(FixtureCache, KeyIsMadeOfTheRecipeAndTheInput) {
  const std::string key = test::fixtureKey("cwebp -q 90", {1, 2, 3});
  EXPECT_EQ(key.size(), 16u);
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << key;
  EXPECT_EQ(test::fixtureKey("cwebp -q 90", {1, 2, 3}), key);
  EXPECT_NE(test::fixtureKey("cwebp -q 80", {1, 2, 3}), key);
  EXPECT_NE(test::fixtureKey("cwebp -q 90", {1, 2, 4}), key);
  EXPECT_NE(test::fixtureKey("cwebp -q 90", {}), key);
  // A byte moved from the recipe to the input makes another key.
  EXPECT_NE(test::fixtureKey("ab", {'c'}), test::fixtureKey("a", {'b', 'c'}));
}

TEST(FixtureCache, TheTemporaryFolderIsAPlaceholder) {
  struct Case {
    const char* text;
    const char* dir;
    const char* recipe;
  };
  const Case cases[] = {
      {"-q 90 '/tmp/vesko-1/in.ppm' -o '/tmp/vesko-1/out.webp'", "/tmp/vesko-1",
       "-q 90 '{dir}/in.ppm' -o '{dir}/out.webp'"},
      // Windows: the temporary folder joined with '/' or '\'.
      {"'C:\\users\\t\\Temp\\vesko-test-9-0-1/in.ppm' 'C:\\users\\t\\Temp\\vesko-test-9-0-1\\o'",
       "C:\\users\\t\\Temp\\vesko-test-9-0-1", "'{dir}/in.ppm' '{dir}/o'"},
      {"-q 90 '/tmp/other/in.ppm'", "/tmp/vesko-1", "-q 90 '/tmp/other/in.ppm'"},
      {"-size 240x320 gradient:black-white", "", "-size 240x320 gradient:black-white"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(test::withFolderPlaceholder(c.text, c.dir), c.recipe);
  }
}

}  // namespace
}  // namespace vesko
