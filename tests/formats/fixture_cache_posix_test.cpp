// Where the tools run, a fixture is made and, when VESKO_FIXTURES names a
// folder, stored there under its key with its recipe beside it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "support/fixture_cache.h"
#include "support/test_support.h"

namespace vesko {
namespace {

// VESKO_FIXTURES set to `value` (unset when empty) while it lives.
class FixtureFolder {
 public:
  explicit FixtureFolder(const std::string& value) {
    if (const char* old = getenv(test::kFixturesVariable)) old_ = old, had_ = true;
    value.empty() ? unsetenv(test::kFixturesVariable)
                  : setenv(test::kFixturesVariable, value.c_str(), 1);
  }
  ~FixtureFolder() {
    had_ ? setenv(test::kFixturesVariable, old_.c_str(), 1) : unsetenv(test::kFixturesVariable);
  }

 private:
  std::string old_;
  bool had_ = false;
};

TEST(FixtureCache, MadeFixturesAreStoredUnderTheirKey) {
  test::TempDir dir;
  const std::string folder = dir.file("fixtures");
  FixtureFolder set(folder);
  const std::vector<uint8_t> input = {9, 8, 7};
  const std::string output = dir.file("made.bin");
  int calls = 0;
  const std::string failed = test::madeFixture("tool {in} {out}", input, output, [&] {
    ++calls;
    test::writeFile(output, std::string("made bytes"));
    return std::string();
  });
  EXPECT_EQ(failed, "");
  EXPECT_EQ(calls, 1);
  const std::string stored = folder + "/" + test::fixtureKey("tool {in} {out}", input);
  EXPECT_EQ(test::readFile(stored), test::readFile(output));
  const std::vector<uint8_t> recipe = test::readFile(stored + ".recipe");
  EXPECT_EQ(std::string(recipe.begin(), recipe.end()), "tool {in} {out}");

  // A maker's failure is the result, and nothing is stored.
  const std::string broken = test::madeFixture("tool --broken", input, dir.file("none"), [] {
    return std::string("tool failed");
  });
  EXPECT_EQ(broken, "tool failed");
  EXPECT_TRUE(test::readFile(folder + "/" + test::fixtureKey("tool --broken", input)).empty());
}

TEST(FixtureCache, WithoutTheFolderFixturesAreOnlyMade) {
  FixtureFolder unset("");
  std::vector<uint8_t> bytes;
  EXPECT_EQ(test::cachedFixture("api call", {1}, bytes,
                                [](std::vector<uint8_t>& made) {
                                  made = {4, 5};
                                  return std::string();
                                }),
            "");
  EXPECT_EQ(bytes, std::vector<uint8_t>({4, 5}));
}

}  // namespace
}  // namespace vesko
