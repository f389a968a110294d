// The Windows build runs no encoder: a fixture is the file stored under its
// key in the folder VESKO_FIXTURES names, and a missing one is a failure
// that names its recipe.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "support/fixture_cache.h"
#include "support/test_support.h"

namespace vesko {
namespace {

// VESKO_FIXTURES set to `value` (empty: unset) while it lives.
class FixtureFolder {
 public:
  explicit FixtureFolder(const std::string& value) {
    if (const char* old = getenv(test::kFixturesVariable)) old_ = old;
    _putenv_s(test::kFixturesVariable, value.c_str());
  }
  ~FixtureFolder() { _putenv_s(test::kFixturesVariable, old_.c_str()); }

 private:
  std::string old_;
};

TEST(FixtureCache, FixturesAreTakenFromTheFolder) {
  test::TempDir dir;
  FixtureFolder set(dir.path());
  const std::vector<uint8_t> input = {9, 8, 7};
  test::writeFile(dir.file(test::fixtureKey("tool {in} {out}", input)), std::string("stored"));
  bool made = false;
  const std::string output = dir.file("out.bin");
  EXPECT_EQ(test::madeFixture("tool {in} {out}", input, output, [&] {
              made = true;
              return std::string();
            }),
            "");
  EXPECT_FALSE(made);
  EXPECT_EQ(test::readFile(output), std::vector<uint8_t>({'s', 't', 'o', 'r', 'e', 'd'}));

  const std::string missing =
      test::madeFixture("tool --other {in} {out}", input, dir.file("other.bin"), [&] {
        made = true;
        return std::string();
      });
  EXPECT_FALSE(made);
  EXPECT_NE(missing.find("no stored fixture"), std::string::npos) << missing;
  EXPECT_NE(missing.find("tool --other {in} {out}"), std::string::npos) << missing;
}

TEST(FixtureCache, WithoutTheFolderAFixtureIsAFailureThatSaysWhy) {
  FixtureFolder unset("");
  std::vector<uint8_t> bytes;
  const std::string failed = test::cachedFixture("api call", {1}, bytes, [](std::vector<uint8_t>&) {
    return std::string();
  });
  EXPECT_NE(failed.find("VESKO_FIXTURES names no folder"), std::string::npos) << failed;
  EXPECT_NE(failed.find("api call"), std::string::npos) << failed;
}

}  // namespace
}  // namespace vesko
