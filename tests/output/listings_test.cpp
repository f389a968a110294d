// The four listings and the line printer: which pictures are printed, where
// the blank lines stand, the plain and batch line forms, and the names that
// cannot go into a batch line.
#include "output/listings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/path_split.h"
#include "output/listing_harness.h"

namespace vesko {
namespace {

using test::Listing;
using test::ListingHarness;
using test::Pic;

struct ListingCase {
  const char* name;
  Listing listing;
  std::vector<Pic> pics;
  const char* expected;
  // 0 prints plain quoted names, 1 copy lines and 2 move lines.
  int32_t batchMode = 0;
};

// Each case gets a new harness, so no output carries over. The prefix is left at its default,
// which the expected copy lines show as tmp\img. A message on the error stream fails the case.
void runListingCases(const std::vector<ListingCase>& cases) {
  for (const ListingCase& c : cases) {
    SCOPED_TRACE(c.name);
    ListingHarness h(c.pics, c.batchMode);
    h.print(c.listing);
    EXPECT_EQ(h.out.text(), c.expected);
    EXPECT_EQ(h.err.text(), "");
  }
}

TEST(ListingSeparation, BlankLinesOnlyBetweenGroupsOrSubGroups) {
  // Near takes the records whose sub-group is not 0 and separates groups; Same takes those whose
  // member is not 0 and separates sub-groups as well. So "d" with sub-group 2 and member 0 is
  // printed by Near, while "single" with the same numbers is skipped by Same. Blank lines stand
  // between the printed blocks, not after the last one, and All prints none.
  runListingCases({
      {"near: two groups of two, lone pictures skipped",
       Listing::Near,
       {{"lone0", 1, 0, 0}, {"a", 2, 1, 1}, {"b", 2, 1, 2}, {"c", 3, 1, 1}, {"d", 3, 1, 2},
        {"lone4", 4, 0, 0}},
       "\"a\"\n\"b\"\n\n\"c\"\n\"d\"\n"},
      {"near: sub-groups of one group stay together",
       Listing::Near,
       {{"a", 1, 1, 1}, {"b", 1, 1, 2}, {"c", 1, 2, 1}, {"d", 1, 2, 0}},
       "\"a\"\n\"b\"\n\"c\"\n\"d\"\n"},
      {"near: nothing qualifies", Listing::Near, {{"a", 1, 0, 0}, {"b", 2, 0, 0}}, ""},
      {"same: blank line between sub-groups",
       Listing::Same,
       {{"a", 1, 1, 1}, {"b", 1, 1, 2}, {"c", 1, 2, 1}, {"d", 1, 2, 2}},
       "\"a\"\n\"b\"\n\n\"c\"\n\"d\"\n"},
      {"same: sub-group of one skipped, next still separated",
       Listing::Same,
       {{"a", 1, 1, 1}, {"b", 1, 1, 2}, {"single", 1, 2, 0}, {"c", 1, 3, 1}, {"d", 1, 3, 2},
        {"e", 2, 1, 1}, {"f", 2, 1, 2}},
       "\"a\"\n\"b\"\n\n\"c\"\n\"d\"\n\n\"e\"\n\"f\"\n"},
      {"same: nothing qualifies", Listing::Same, {{"a", 1, 1, 0}, {"b", 2, 0, 0}}, ""},
      {"all: every picture, no blank lines, empty record as two quotes",
       Listing::All,
       {{"a", 1, 1, 1}, {"lone", 2, 0, 0}, {"", 3, 0, 0}, {"c", 4, 1, 1}},
       "\"a\"\n\"lone\"\n\"\"\n\"c\"\n"},
      {"all: copy lines, lone pictures with 00",
       Listing::All,
       {{"a\\x.jpg", 1, 1, 2, 640, 480}, {"p\\lone.jpg", 7, 0, 0, 1024, 768}, {"", 8, 0, 0}},
       "copy\t\"a\\x.jpg\"\t\"tmp\\img0000101-02-0640x0480.jpg\"\n"
       "copy\t\"p\\lone.jpg\"\t\"tmp\\img0000700-00-1024x0768.jpg\"\n"
       "copy\t\"\"\t\"tmp\\img0000800-00-0000x0000.jpg\"\n",
       1},
  });
}

TEST(NotSameDirListing, PrintsOnlyGroupsThatLeaveTheFirstDirectory) {
  runListingCases({
      {"same directory", Listing::NotSameDir, {{"d\\a.jpg", 1, 1, 1}, {"d\\b.jpg", 1, 1, 2}}, ""},
      {"other directory",
       Listing::NotSameDir,
       {{"d\\a.jpg", 1, 1, 1}, {"e\\b.jpg", 1, 1, 2}},
       "\"d\\a.jpg\"\n\"e\\b.jpg\"\n\n"},
      {"sub-directory counts as the same",
       Listing::NotSameDir,
       {{"d\\a.jpg", 1, 1, 1}, {"d\\sub\\b.jpg", 1, 1, 2}},
       ""},
      {"first picture without directory part",
       Listing::NotSameDir,
       {{"a.jpg", 1, 1, 1}, {"e\\b.jpg", 1, 1, 2}, {"/x/c.jpg", 1, 2, 1}},
       ""},
      {"case-sensitive",
       Listing::NotSameDir,
       {{"d\\a.jpg", 1, 1, 1}, {"D\\b.jpg", 1, 1, 2}},
       "\"d\\a.jpg\"\n\"D\\b.jpg\"\n\n"},
      {"drive colon ends the directory part (on Windows; elsewhere none of them has one)",
       Listing::NotSameDir,
       {{"c:a.jpg", 1, 1, 1}, {"c:b.jpg", 1, 1, 2}, {"c:\\x\\c.jpg", 1, 1, 3}},
       ""},
      {"path ending inside the directory part differs",
       Listing::NotSameDir,
       {{"dir\\a.jpg", 1, 1, 1}, {"di", 1, 1, 2}},
       "\"dir\\a.jpg\"\n\"di\"\n\n"},
      {"later picture leaves, whole group printed in order",
       Listing::NotSameDir,
       {{"d\\a.jpg", 1, 1, 1}, {"d\\b.jpg", 1, 1, 2}, {"e\\c.jpg", 1, 2, 1}, {"d\\e.jpg", 1, 2, 2}},
       "\"d\\a.jpg\"\n\"d\\b.jpg\"\n\"e\\c.jpg\"\n\"d\\e.jpg\"\n\n"},
      {"one-picture sub-group is gathered with its group",
       Listing::NotSameDir,
       {{"d\\a.jpg", 1, 1, 1}, {"d\\b.jpg", 1, 1, 2}, {"e\\c.jpg", 1, 2, 0}},
       "\"d\\a.jpg\"\n\"d\\b.jpg\"\n\"e\\c.jpg\"\n\n"},
      {"lone picture is never gathered",
       Listing::NotSameDir,
       {{"d\\a.jpg", 1, 1, 1}, {"d\\b.jpg", 1, 1, 2}, {"e\\lone.jpg", 1, 0, 0},
        {"f\\lone.jpg", 2, 0, 0}},
       ""},
      {"each group judged alone, the last one at destruction",
       Listing::NotSameDir,
       {{"d\\a", 1, 1, 1}, {"e\\b", 1, 1, 2}, {"d\\c", 2, 1, 1}, {"d\\d", 2, 1, 2},
        {"x\\e", 3, 1, 1}, {"y\\f", 3, 1, 2}},
       "\"d\\a\"\n\"e\\b\"\n\n\"x\\e\"\n\"y\\f\"\n\n"},
  });
}

// Paths as the run keeps them, not through the fixtures' '\' form. On
// Windows '/' and '\' are different bytes of a directory part, and a ':'
// ends a drive; elsewhere '\' and ':' are parts of a name, and only '/'
// ends a directory, so two names in one directory are judged alike in
// either order.
TEST(NotSameDirListing, SeparatorsOfEachSystem) {
  const bool windows = kDirectorySeparator == '\\';
  struct Case {
    const char* first;
    const char* second;
    const char* expected;
  };
  // On Windows the last ':' or '\' ends the directory part, so d\12:30.jpg has d\12: and d\b.jpg
  // does not start with it. Elsewhere d\b.jpg is a single name outside the directory d/, so it
  // differs from d/a.jpg, although the listing writes '/' as '\' and the two then look alike.
  const std::vector<Case> cases =
      windows ? std::vector<Case>{{"d/a.jpg", "d\\b.jpg", "\"d/a.jpg\"\n\"d\\b.jpg\"\n\n"},
                                  {"c:a.jpg", "c:b.jpg", ""},
                                  {"c:a.jpg", "d:a.jpg", "\"c:a.jpg\"\n\"d:a.jpg\"\n\n"},
                                  {"d\\12:30.jpg", "d\\b.jpg", "\"d\\12:30.jpg\"\n\"d\\b.jpg\"\n\n"}}
              : std::vector<Case>{{"x\\a.jpg", "y\\b.jpg", ""},
                                  {"d/a.jpg", "d\\b.jpg", "\"d\\a.jpg\"\n\"d\\b.jpg\"\n\n"},
                                  {"d/12:30.jpg", "d/b.jpg", ""},
                                  {"d/b.jpg", "d/12:30.jpg", ""},
                                  {"c:a.jpg", "d:a.jpg", ""},
                                  {"d/12:30.jpg", "e/b.jpg", "\"d\\12:30.jpg\"\n\"e\\b.jpg\"\n\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " " + c.second);
    // The records start with placeholder paths because the constructor passes paths through
    // keptPath. The real ones are written into storage afterwards, and the listing sees them
    // because order points to the same objects.
    ListingHarness h({{"", 1, 1, 1}, {"", 1, 1, 2}});
    h.storage[0].path = c.first;
    h.storage[1].path = c.second;
    h.print(Listing::NotSameDir);
    EXPECT_EQ(h.out.text(), c.expected);
  }
}

TEST(NotSameDirListing, FlushLeavesTheBufferFilled) {
  ListingHarness h({{"d\\a", 1, 1, 1}, {"e\\b", 1, 1, 2}});
  {
    GroupBuffer buffer(h.output);
    // Filled by hand instead of through printNotSameDirNames, so that flush can be called and
    // looked at on its own.
    buffer.pictures = {h.order[0], h.order[1]};
    buffer.flush();
    EXPECT_EQ(buffer.pictures.size(), 2u);
    // Without this the destructor would judge the same two pictures again and print the group a
    // second time.
    buffer.pictures.clear();  // nothing left for the destructor's flush
  }
  EXPECT_EQ(h.out.text(), "\"d\\a\"\n\"e\\b\"\n\n");
}

struct LineCase {
  const char* name;
  int32_t batchMode;
  std::string prefix;
  Pic pic;
  std::string expected;
};

// Calls printName directly, without a listing's selection or blank lines. The numbers are passed
// separately from the signature, so they are taken from that same record.
void runLineCases(const std::vector<LineCase>& cases) {
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    ListingHarness h({c.pic}, c.batchMode);
    h.output.prefix = c.prefix;
    const ImageSignature& s = *h.order[0];
    printName(h.output, s.groupNo, s.subGroupNo, s.memberNo, s);
    EXPECT_EQ(h.out.text(), c.expected);
    EXPECT_EQ(h.err.text(), "");
  }
}

TEST(PrintName, PlainAndBatchForms) {
  // 2040 characters leave room for 7 of the 24 that follow the prefix, so the name ends after
  // 0000101 and loses its extension. The closing quote is not part of the cut and is still
  // written.
  const std::string longPrefix(2040, 'p');
  const std::string fitPrefix(2023, 'q');  // 2023 + 24 = 2047: fits exactly
  // The sub-group 70000 and member 65602 do not fit in 16 bits, where they would wrap to 4464 and
  // 66. In the new name 00007 and 70000 stand side by side as 0000770000.
  const std::vector<LineCase> cases = {
      {"plain", 0, "tmp\\img", {"a\\x.jpg", 1, 1, 2, 640, 480}, "\"a\\x.jpg\"\n"},
      {"copy with default prefix", 1, "tmp\\img", {"a\\x.jpg", 1, 1, 2, 640, 480},
       "copy\t\"a\\x.jpg\"\t\"tmp\\img0000101-02-0640x0480.jpg\"\n"},
      {"move with own prefix", 2, "out", {"b.jpg", 12, 3, 4, 1, 2},
       "move\t\"b.jpg\"\t\"out0001203-04-0001x0002.jpg\"\n"},
      {"wide numbers written in full", 1, "tmp\\img", {"c.jpg", 123456, 123, 456, 12345, 480},
       "copy\t\"c.jpg\"\t\"tmp\\img123456123-456-12345x0480.jpg\"\n"},
      {"numbers past 16 bits", 2, "n", {"c.jpg", 7, 70000, 65602, 8, 8},
       "move\t\"c.jpg\"\t\"n0000770000-65602-0008x0008.jpg\"\n"},
      {"name of 2047 characters kept whole", 1, fitPrefix, {"d.jpg", 1, 1, 2, 640, 480},
       "copy\t\"d.jpg\"\t\"" + fitPrefix + "0000101-02-0640x0480.jpg\"\n"},
      {"longer name cut at 2047", 1, longPrefix, {"d.jpg", 1, 1, 2, 640, 480},
       "copy\t\"d.jpg\"\t\"" + longPrefix + "0000101\"\n"},
      {"prefix written unchanged", 1, "x\"y", {"e.jpg", 1, 1, 1, 8, 8},
       "copy\t\"e.jpg\"\t\"x\"y0000101-01-0008x0008.jpg\"\n"},
  };
  runLineCases(cases);
}

TEST(PrintName, PercentSignsAreDoubledInBatchLines) {
  // A batch file reads "%%" as one '%', and cmd would expand %NAME% between
  // the quotes. The new name is cut at 2047 characters before its '%' signs
  // are doubled.
  const std::string tail = "0000101-02-0640x0480.jpg\"\n";
  // 2046 + 1 = 2047 characters, so the cut falls right behind the '%'. Doubling comes later and
  // makes the written name 2048 characters long; doubling first would let the cut split the pair
  // and leave a single '%'.
  const std::string cutAfterPercent = std::string(2046, 'p') + "%";
  // Here the '%' is character 2048, so it is gone before the doubling starts and leaves no trace.
  const std::string percentPastCut = std::string(2047, 'p') + "%";
  // Each '%' is doubled on its own, whether or not it has a partner, so a name that already holds
  // "%%" gets four. The rule covers both the source and the new name, but not the plain listing,
  // which no command interpreter reads.
  const std::vector<LineCase> cases = {
      {"variable between percent signs", 1, "tmp\\img", {"%CMDCMDLINE%&x.jpg", 1, 1, 2, 640, 480},
       "copy\t\"%%CMDCMDLINE%%&x.jpg\"\t\"tmp\\img" + tail},
      {"at the start", 1, "tmp\\img", {"%a.jpg", 1, 1, 2, 640, 480},
       "copy\t\"%%a.jpg\"\t\"tmp\\img" + tail},
      {"at the end", 2, "tmp\\img", {"a.jpg%", 1, 1, 2, 640, 480},
       "move\t\"a.jpg%%\"\t\"tmp\\img" + tail},
      {"already doubled", 1, "tmp\\img", {"a%%b.jpg", 1, 1, 2, 640, 480},
       "copy\t\"a%%%%b.jpg\"\t\"tmp\\img" + tail},
      {"in a directory name", 1, "tmp\\img", {"d%x%\\a.jpg", 1, 1, 2, 640, 480},
       "copy\t\"d%%x%%\\a.jpg\"\t\"tmp\\img" + tail},
      {"in the prefix", 2, "out\\%DATE%\\", {"a.jpg", 1, 1, 2, 640, 480},
       "move\t\"a.jpg\"\t\"out\\%%DATE%%\\" + tail},
      {"in the name and the prefix", 1, "%p", {"%n", 1, 1, 2, 640, 480},
       "copy\t\"%%n\"\t\"%%p" + tail},
      {"cut right after a percent sign keeps the pair whole", 1, cutAfterPercent,
       {"a.jpg", 1, 1, 2, 640, 480},
       "copy\t\"a.jpg\"\t\"" + cutAfterPercent + "%\"\n"},
      {"percent sign past the cut is dropped with the rest", 1, percentPastCut,
       {"a.jpg", 1, 1, 2, 640, 480},
       "copy\t\"a.jpg\"\t\"" + std::string(2047, 'p') + "\"\n"},
      {"plain listing unchanged", 0, "%p", {"%CMDCMDLINE%&x.jpg", 1, 1, 2, 640, 480},
       "\"%CMDCMDLINE%&x.jpg\"\n"},
  };
  runLineCases(cases);
}

struct UnsafeCase {
  const char* name;
  std::string path;
  std::string shown;  // as the message shows it; empty when the line is written
};

TEST(PrintName, NamesThatCannotBeQuotedGetNoBatchLine) {
  const std::vector<UnsafeCase> cases = {
      {"double quote", "d\\a\".jpg", "d\\a?.jpg"},
      {"command after quote", "x\" & del *.* & \".jpg", "x? & del *.* & ?.jpg"},
      {"newline", "d\\a\nb.jpg", "d\\a?b.jpg"},
      {"tab", "d\\a\tb.jpg", "d\\a?b.jpg"},
      {"carriage return and 0x1f", std::string("a\r\x1f.jpg"), "a??.jpg"},
      {"0x7f is not a control character here", "a\x7f.jpg", ""},
      {"bytes above 127 are kept", "d\\caf\xc3\xa9.jpg", ""},
  };
  for (int32_t mode : {1, 2}) {
    for (const UnsafeCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (mode == 1 ? " (copy)" : " (move)"));
      const char* verb = mode == 1 ? "copy" : "move";
      // The name under test stands between two ordinary ones, which shows that a refused name does
      // not stop the listing.
      ListingHarness h({{"ok1.jpg", 1, 1, 1, 10, 20}, {c.path.c_str(), 1, 1, 2, 10, 20},
                 {"ok2.jpg", 1, 1, 3, 10, 20}},
                mode);
      printAllNames(h.order, h.output);
      std::string expected =
          std::string(verb) + "\t\"ok1.jpg\"\t\"tmp\\img0000101-01-0010x0020.jpg\"\n";
      if (c.shown.empty())
        expected += std::string(verb) + "\t\"" + c.path + "\"\t\"tmp\\img0000101-02-0010x0020.jpg\"\n";
      // The third picture keeps member number 03 even when the second has no line: the numbers
      // come from the records and not from a count of the lines written.
      expected += std::string(verb) + "\t\"ok2.jpg\"\t\"tmp\\img0000101-03-0010x0020.jpg\"\n";
      EXPECT_EQ(h.out.text(), expected);
      // The message goes to the error stream, so the batch text holds just lines that can be run.
      EXPECT_EQ(h.err.text(),
                c.shown.empty() ? "" : c.shown + " : file name cannot be written to a batch line\n");
    }
  }
}

TEST(PrintName, PlainListingKeepsUnsafeNames) {
  ListingHarness h({{"a\"b.jpg", 1, 1, 1}, {"c\nd.jpg", 1, 1, 2}});
  // Plain lines are not commands, so quotes and newlines are written as they are and nothing is
  // refused. The second name therefore spreads over two lines of output. Both records share
  // sub-group 1, so Near prints both without a blank line.
  printNearNames(h.order, h.output);
  EXPECT_EQ(h.out.text(), "\"a\"b.jpg\"\n\"c\nd.jpg\"\n");
  EXPECT_EQ(h.err.text(), "");
}

}  // namespace
}  // namespace vesko
