/*
 * Applies option strings to a fresh RunContext and compares the outcome, the settings left behind
 * and the printed text with tables of expected values. The general options are checked through a
 * Settings snapshot, so a side effect on another of its fields fails the row too. The tests for
 * format lists and thread counts look at their own fields instead, and capture standard output and
 * error apart, because their refusals go to the error stream while an unknown option is reported
 * on the output stream.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/run_context.h"
#include "formats/format_list.h"
#include "support/test_support.h"

namespace vesko {
namespace {

// The RunContext fields that the option table compares, as a plain value. The defaulted comparison
// covers each member, so a field added here is compared without further code, but settingsOf and
// the printer below need it as well.
struct Settings {
  uint8_t printAll, notSameDir, verbose, useScaledDecode, rewriteTimestamps;
  int32_t batchMode, sameOnly;
  std::string prefix;
  // The initializer lets the defaults in TableOfOptions leave this field out.
  uint8_t allOrientations = 0;
  bool operator==(const Settings&) const = default;
};

// Fills Settings by position, so the order here must follow the order of its members.
Settings settingsOf(const RunContext& r) {
  return {r.printAll, r.notSameDir, r.verbose, r.useScaledDecode, r.rewriteTimestamps,
          r.batchMode, r.sameOnly, r.prefix, r.allOrientations};
}

// GoogleTest prints a failed comparison through this operator, which it finds because it stands in
// the namespace of Settings. The uint8_t fields are cast to int, since a stream would write them
// as characters.
std::ostream& operator<<(std::ostream& os, const Settings& s) {
  return os << "a" << int(s.printAll) << " nd" << int(s.notSameDir) << " v" << int(s.verbose)
            << " scaled" << int(s.useScaledDecode) << " t" << int(s.rewriteTimestamps) << " batch"
            << s.batchMode << " same" << s.sameOnly << " prefix=" << s.prefix
            << " r" << int(s.allOrientations);
}

constexpr OptionOutcome kGoOn = OptionOutcome::goOn;
constexpr OptionOutcome kEnd1 = OptionOutcome::endWithStatus1;

TEST(OptionsTest, TableOfOptions) {
  const Settings defaults{0, 0, 0, 1, 0, 0, 0, "tmp\\img"};
  struct Case {
    std::vector<std::string> options;
    OptionOutcome result;  // of the last option applied
    Settings expected;     // meaningful when every option went on
    std::string out;
  };
  // Each row names only what differs from the defaults; the change is made on a copy, so rows
  // don't affect one another.
  auto with = [&](auto change) { Settings s = defaults; change(s); return s; };
  // A trailing "-" switches -a, -nd, -v and -r off again, while other trailing text, as in -afoo,
  // still switches on. After -c the rest is a prefix, so -c- sets the prefix "-" and keeps the
  // batch mode on. A later -m changes the mode but keeps the prefix given before: -cout then -m
  // gives mode 2 with "out".
  const Case cases[] = {
      {{"-a"}, kGoOn, with([](Settings& s) { s.printAll = 1; }), ""},
      {{"-a", "-a-"}, kGoOn, defaults, ""},
      {{"-afoo"}, kGoOn, with([](Settings& s) { s.printAll = 1; }), ""},
      {{"-nd"}, kGoOn, with([](Settings& s) { s.notSameDir = 1; }), ""},
      {{"-nd", "-nd-"}, kGoOn, defaults, ""},
      {{"-s", "-n"}, kGoOn, defaults, ""},
      {{"-s", "-nx"}, kGoOn, with([](Settings& s) { s.sameOnly = 1; }), ""},  // -nx changes nothing
      {{"-sxyz"}, kGoOn, with([](Settings& s) { s.sameOnly = 1; }), ""},
      {{"-i-"}, kGoOn, with([](Settings& s) { s.useScaledDecode = 0; }), ""},
      {{"-t"}, kGoOn, with([](Settings& s) { s.rewriteTimestamps = 1; }), ""},
      {{"-v"}, kGoOn, with([](Settings& s) { s.verbose = 1; }), ""},
      {{"-v", "-v-"}, kGoOn, defaults, ""},
      {{"-o"}, kGoOn, defaults, ""},
      {{"-oanything"}, kGoOn, defaults, ""},
      {{"-c"}, kGoOn, with([](Settings& s) { s.batchMode = 1; }), ""},
      {{"-c-"}, kGoOn, with([](Settings& s) { s.batchMode = 1; s.prefix = std::string(1, '-'); }), ""},
      {{"-cout", "-m"}, kGoOn, with([](Settings& s) { s.batchMode = 2; s.prefix = "out"; }), ""},
      {{"-mdir/x_"}, kGoOn, with([](Settings& s) { s.batchMode = 2; s.prefix = "dir/x_"; }), ""},
      {{"-r"}, kGoOn, with([](Settings& s) { s.allOrientations = 1; }), ""},
      {{"-r", "-r-"}, kGoOn, defaults, ""},
      {{"-r-", "-rx"}, kGoOn, with([](Settings& s) { s.allOrientations = 1; }), ""},
      {{"-R"}, kEnd1, defaults, "ERROR: unkown option -R\n"},
      {{"-x"}, kEnd1, defaults, "ERROR: unkown option -x\n"},
      {{"-"}, kEnd1, defaults, "ERROR: unkown option -\n"},
      {{"-A"}, kEnd1, defaults, "ERROR: unkown option -A\n"},
      {{"-V"}, kEnd1, defaults, "ERROR: unkown option -V\n"},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const auto& o : c.options) name += o + " ";
    SCOPED_TRACE(name);
    // A new context for each row, so that no setting carries over from the row before.
    RunContext run;
    test::CapturedStream out;
    run.out = out.stream;
    OptionOutcome result = kGoOn;
    for (const auto& o : c.options) result = run.applyOption(o.c_str());
    EXPECT_EQ(result, c.result);
    // Refused rows are compared as well: an unknown option must leave the settings at their
    // defaults.
    EXPECT_EQ(settingsOf(run), c.expected);
    EXPECT_EQ(out.text(), c.out);
  }
}

// Asking for help with -? ends the run with status 1. The test pins the first line, one line from
// the middle and the number of lines, so adding or removing a line of the usage text means
// changing the count here.
TEST(OptionsTest, HelpPrintsTheUsageText) {
  RunContext run;
  test::CapturedStream out;
  run.out = out.stream;
  EXPECT_EQ(run.applyOption("-?"), kEnd1);
  const std::string text = out.text();
  // rfind from position 0 can only match at the start, so this tests how the text begins.
  EXPECT_EQ(text.rfind("usage: vesko [-opts] jpeg-files...     # Aug 25 2016 by dorvy*\n", 0), 0u);
  EXPECT_NE(text.find("\n -i            not use jpeg scale_denom.\n"), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 38);
}

// A list is accepted as a whole or refused as a whole, with one line on the error stream.
TEST(OptionsTest, FormatLists) {
  using F = PictureFormat;
  struct Case {
    const char* option;
    FormatSet formats;  // 0: the option is refused
    const char* error;
  };
  // A repeated name adds nothing, and "all" gives the full set wherever it stands in the list.
  // Names are case-sensitive. An empty name is refused even after a good one: "png," fails on the
  // part behind the comma.
  const Case cases[] = {
      {"--formats=jpeg", formatBit(F::jpeg), ""},
      {"--formats=png", formatBit(F::png), ""},
      {"--formats=heif,png,heif", formatBit(F::heif) | formatBit(F::png), ""},
      {"--formats=all", kAllFormats, ""},
      {"--formats=raw,all", kAllFormats, ""},
      {"--formats=jpg", 0, "ERROR: unknown format 'jpg' in --formats=jpg"},
      {"--formats=PNG", 0, "ERROR: unknown format 'PNG' in --formats=PNG"},
      {"--formats=png,", 0, "ERROR: unknown format '' in --formats=png,"},
      {"--formats=", 0, "ERROR: unknown format '' in --formats="},
      {"--formats", 0, "ERROR: --formats needs a list"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    RunContext run;
    test::CapturedStream out, err;
    run.out = out.stream;
    run.err = err.stream;
    EXPECT_EQ(run.applyOption(c.option), c.formats != 0 ? kGoOn : kEnd1);
    EXPECT_EQ(out.text(), "");
    const std::string text = err.text();
    if (c.formats != 0) {
      EXPECT_EQ(run.formats, c.formats);
      EXPECT_EQ(run.formatsGiven, 1);
      EXPECT_EQ(text, "");
    } else {
      // For "png," this also shows that the good name before the bad one was not kept.
      EXPECT_EQ(run.formats, kJpegOnly);
      // Only the start is compared, so the line may go on after the expected text; the count below
      // still holds it to a single line.
      EXPECT_EQ(text.rfind(c.error, 0), 0u) << text;
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
    }
  }
}

TEST(OptionsTest, ThreadCounts) {
  struct Case {
    const char* option;
    OptionOutcome result;
    unsigned workers;  // when the option goes on
  };
  // Both ends of the range 1 to 1024 are tried with the value just outside. Leading zeros are fine
  // and the number stays decimal. The twenty nines exceed 64 bits and must be refused, not wrapped
  // into range. Signs and a leading space are refused too, though strtoul would take them, so a
  // parser built on it needs its own check for digits.
  const Case cases[] = {
      {"--threads=1", kGoOn, 1},
      {"--threads=15", kGoOn, 15},
      {"--threads=1024", kGoOn, 1024},
      {"--threads=007", kGoOn, 7},
      {"--threads=0", kEnd1, 0},
      {"--threads=1025", kEnd1, 0},
      {"--threads=99999999999999999999", kEnd1, 0},
      {"--threads=-2", kEnd1, 0},
      {"--threads=+2", kEnd1, 0},
      {"--threads=2x", kEnd1, 0},
      {"--threads= 2", kEnd1, 0},
      {"--threads=", kEnd1, 0},
      {"--threads", kEnd1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    RunContext run;
    test::CapturedStream out, err;
    run.out = out.stream;
    run.err = err.stream;
    EXPECT_EQ(run.applyOption(c.option), c.result);
    EXPECT_EQ(out.text(), "");
    if (c.result == kGoOn) {
      EXPECT_EQ(run.workers, c.workers);
      EXPECT_EQ(err.text(), "");
    } else {
      // A refused count must not reach workers, not even in part, as the 2 of "2x" would.
      EXPECT_EQ(run.workers, 0u);
      EXPECT_EQ(err.text(), std::string("ERROR: bad thread count ") + c.option + " (1 to 1024)\n");
    }
  }
  // Not the thread option: unknown as before.
  RunContext run;
  test::CapturedStream out;
  run.out = out.stream;
  // Matching on the beginning "--threads" alone would wrongly take this option; it has to reach
  // the unknown-option message, which goes to the output stream.
  EXPECT_EQ(run.applyOption("--threadsx=2"), kEnd1);
  EXPECT_EQ(out.text(), "ERROR: unkown option --threadsx=2\n");
}

}  // namespace
}  // namespace vesko
