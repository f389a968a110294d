// The -nd listing over names that hold a ':', which only POSIX file systems
// take in a name: there the ':' is part of the name, so two pictures in one
// directory stay out of the listing in either argument order.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace vesko {
namespace {

TEST(ListingModes, ColonInANameDoesNotEndTheDirectory) {
  test::TempDir dir;
  std::filesystem::create_directory(dir.file("d"));
  std::filesystem::create_directory(dir.file("e"));
  const std::vector<uint8_t> picture = test::readFile(std::string(VESKO_SAMPLES_DIR) + "/harbour.jpg");
  for (const char* name : {"d/12:30.jpg", "d/b.jpg", "e/c.jpg"}) test::writeFile(dir.file(name), picture);
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"-nd", "d/12:30.jpg", "d/b.jpg"}, ""},
      {{"-nd", "d/b.jpg", "d/12:30.jpg"}, ""},
      {{"-nd", "d/12:30.jpg", "e/c.jpg"}, "\"d\\12:30.jpg\"\n\"e\\c.jpg\"\n\n"},
      {{"-nd", "e/c.jpg", "d/12:30.jpg"}, "\"e\\c.jpg\"\n\"d\\12:30.jpg\"\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.args[2]);
    const test::RunResult r = test::runVesko(c.args, dir.path());
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.status, 0);
  }
}

}  // namespace
}  // namespace vesko
