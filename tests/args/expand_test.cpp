#include "args/expand.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "args/expand_test_support.h"
#include "support/test_support.h"

namespace vesko {
namespace {

using test::expandTexts;
using Texts = std::vector<std::string>;

TEST(ExpandArguments, ProgramNameAloneStaysUnchanged) {
  std::string program = "./bin/vesko";
  char* argv[] = {program.data(), nullptr};
  char** vector = argv;
  int argc = 1;
  ExpandedArguments expanded;
  EXPECT_EQ(expandArguments(argc, vector, expanded, stderr), 0);
  EXPECT_EQ(argc, 1);
  EXPECT_EQ(vector, argv);
  EXPECT_STREQ(vector[0], "./bin/vesko");
}

TEST(ExpandArguments, SlashPassTurnsNonOptionsOnly) {
  const auto f = expandTexts({"./bin/vesko", "-c/tmp/", "photos/a.jpg", "-", "", "a/b/c.jpg", "/abs/x.jpg"});
  ASSERT_EQ(f.status, 0) << f.err;
  EXPECT_EQ(f.args, (Texts{test::keptPath(".\\bin\\vesko"), "-c/tmp/", test::keptPath("photos\\a.jpg"), "-",
                           "", test::keptPath("a\\b\\c.jpg"), test::keptPath("\\abs\\x.jpg")}));
  EXPECT_TRUE(f.twoNullsAfter);
  EXPECT_EQ(f.err, "");
}

TEST(ExpandArguments, TextsWithoutWildcardsPassUnchecked) {
  const auto e = expandTexts({"vesko", "no/such/file.jpg", "-s", "also-missing.jpg"});
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(e.args, (Texts{"vesko", test::keptPath("no\\such\\file.jpg"), "-s", "also-missing.jpg"}));
}

TEST(ExpandArguments, OptionsWithWildcardsAreNotExpanded) {
  const auto e = expandTexts({"vesko", "-c/tmp/*", "-m**.jpg", "-?"});
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(e.args, (Texts{"vesko", "-c/tmp/*", "-m**.jpg", "-?"}));
}

TEST(ExpandArguments, VeryLongArgumentsAreSafe) {
  // A literal text is passed on whole; a pattern is cut to the path limit
  // and matches nothing here.
  test::TempDir dir;
  test::InDirectory here(dir.path());
  const std::string literal(20000, 'a');
  const std::string pattern = std::string(10000, 'b') + "*.jpg";
  const auto e = expandTexts({"vesko", literal, pattern, "**" + std::string(9000, 'c')});
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(e.args, (Texts{"vesko", literal}));
}

TEST(ExpandArguments, NothingLeftAfterExpansionGivesTheUsageText) {
  // Patterns that match nothing are dropped; with no argument left the
  // program prints its usage text and ends with status 1.
  test::TempDir dir;
  test::writeFile(dir.file("a.txt"), "x");
  const test::RunResult none = test::runVesko({"*.png", "**.jpg"}, dir.path());
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out.substr(0, 31), "usage: vesko [-opts] jpeg-files");
  EXPECT_EQ(none.err, "");
  // An option left over keeps the run going: no file, status 0.
  const test::RunResult option = test::runVesko({"*.png", "-s"}, dir.path());
  EXPECT_EQ(option.status, 0);
  EXPECT_EQ(option.out, "");
  EXPECT_NE(option.err.find("no file\n"), std::string::npos) << option.err;
}

}  // namespace
}  // namespace vesko
