// The options for scripts, JSON lines and name lists, and the long options:
// what each sets, which prefix each form writes with, and how each ends the
// run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/run_context.h"
#include "app/version.h"
#include "support/test_support.h"

namespace vesko {
namespace {

TEST(DeskOptions, FormsAndTheirPrefixes) {
  struct Case {
    std::vector<std::string> options;
    int32_t form;
    std::string prefix;  // what the listing writes with
  };
  const std::vector<Case> cases = {
      {{"-C"}, kCopyScript, "tmp/img"},
      {{"-M"}, kMoveScript, "tmp/img"},
      {{"-Cdup/"}, kCopyScript, "dup/"},
      {{"-Mout", "-C"}, kCopyScript, "out"},    // a given prefix stays
      {{"-cdup\\", "-M"}, kMoveScript, "dup\\"},
      {{"-C", "-c"}, kCopyBatch, "tmp\\img"},   // each form's own default
      {{"-C", "-j"}, kJsonLines, "tmp\\img"},  // no new names in JSON
      {{"-j", "-m"}, kMoveBatch, "tmp\\img"},   // the later form wins
      {{"-jx"}, kJsonLines, "tmp\\img"},
      {{"-0"}, kPlainLines, "tmp\\img"},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const auto& o : c.options) name += o + " ";
    SCOPED_TRACE(name);
    RunContext run;
    test::CapturedStream out;
    run.out = out.stream;
    for (const auto& o : c.options) EXPECT_EQ(run.applyOption(o.c_str()), OptionOutcome::goOn);
    EXPECT_EQ(run.batchMode, c.form);
    EXPECT_EQ(run.listingOutput().prefix, c.prefix);
    EXPECT_EQ(out.text(), "");
  }
}

TEST(DeskOptions, LongOptions) {
  struct Case {
    const char* option;
    OptionOutcome result;
    std::string out;  // its start
  };
  const std::string version = std::string(kVersion) + "\n" + libjpegVersion() + "\n";
  const std::vector<Case> cases = {
      {"--help", OptionOutcome::endWithStatus0, "usage: vesko [-opts] jpeg-files...     # Aug 25 2016 by dorvy*\n"},
      {"--version", OptionOutcome::endWithStatus0, version},
      {"--helpme", OptionOutcome::endWithStatus1, "ERROR: unkown option --helpme\n"},
      {"--verbose", OptionOutcome::endWithStatus1, "ERROR: unkown option --verbose\n"},
      {"---", OptionOutcome::endWithStatus1, "ERROR: unkown option ---\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    RunContext run;
    test::CapturedStream out;
    run.out = out.stream;
    EXPECT_EQ(run.applyOption(c.option), c.result);
    const std::string text = out.text();
    EXPECT_EQ(text.substr(0, c.out.size()), c.out);
    if (c.result == OptionOutcome::endWithStatus1 || c.out == version) {
      EXPECT_EQ(text, c.out);
    }
  }
}

TEST(DeskOptions, HelpIsTheWholeUsageText) {
  RunContext help, question;
  test::CapturedStream helpOut, questionOut;
  help.out = helpOut.stream;
  question.out = questionOut.stream;
  help.applyOption("--help");
  question.applyOption("-?");
  EXPECT_EQ(helpOut.text(), questionOut.text());
}

TEST(Version, NamesTheProgramAndLibjpeg) {
  EXPECT_EQ(std::string(kVersion).rfind("vesko ", 0), 0u);
  const std::string jpeg = libjpegVersion();
  EXPECT_TRUE(jpeg.rfind("libjpeg-turbo ", 0) == 0 || jpeg.rfind("libjpeg ", 0) == 0) << jpeg;
  // After the name and one space, a version number: digits and dots,
  // beginning with a digit (not the text of an undefined macro).
  const std::string number = jpeg.substr(jpeg.find(' ') + 1);
  ASSERT_FALSE(number.empty()) << jpeg;
  EXPECT_TRUE(number[0] >= '0' && number[0] <= '9') << jpeg;
  EXPECT_EQ(number.find_first_not_of("0123456789."), std::string::npos) << jpeg;
}

}  // namespace
}  // namespace vesko
