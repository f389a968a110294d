// The shell-script and JSON-lines forms of the listings: the script's
// opening lines, its cp/mv lines, the JSON objects, and the load-error line
// of every form. Running a script and parsing JSON with a real parser is done
// end to end (tests/e2e/desk_forms_posix_test.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/listings.h"
#include "output/listing_harness.h"

namespace vesko {
namespace {

using test::Listing;
using test::Pic;

// What one listing wrote to its two streams, held as strings so that it outlives the harness that
// captured them.
struct Listed {
  std::string out;
  std::string err;
};

// Lays the records out in a harness of their own and runs one listing over them. The prefix has to
// be set before print, because the target names are built from it while the lines are written.
Listed list(Listing listing, const std::vector<Pic>& pics, int32_t form,
            const std::string& prefix = "tmp/img") {
  test::ListingHarness h(pics, form);
  h.output.prefix = prefix;
  h.print(listing);
  return {h.out.text(), h.err.text()};
}

// Calls the head printer directly, with no records, so the text holds the opening lines alone.
// Messages would go to the real stderr and not into the result.
std::string head(int32_t form, const std::string& prefix) {
  test::CapturedStream out;
  printListingHead({out.stream, stderr, form, prefix});
  return out.text();
}

// The path passes through keptPath first, so the printer gets it in the form the run keeps and not
// as the test spells it.
std::string loadError(int32_t form, const char* path) {
  test::CapturedStream out;
  printLoadError({out.stream, stderr, form, "tmp/img"}, test::keptPath(path).c_str());
  return out.text();
}

TEST(BatchNewName, SameNameForBatchAndScriptForms) {
  // Group 1 is padded to five digits and subgroup 1 to two, which run together as 0000101; the
  // member takes two digits, width and height four each.
  EXPECT_EQ(batchNewName("tmp/img", 1, 1, 2, 640, 480), "tmp/img0000101-02-0640x0480.jpg");
  // The widths are minimums: 123456, 123, 456 and 12345 keep all their digits, and only the height
  // 7 is padded, to 0007.
  EXPECT_EQ(batchNewName("", 123456, 123, 456, 12345, 7), "123456123-456-12345x0007.jpg");
  // A long name is cut, not refused: 2040 characters of prefix and the seven of 0000101 make 2047,
  // and the member, the size and the extension are dropped.
  EXPECT_EQ(batchNewName(std::string(2040, 'p'), 1, 1, 2, 640, 480),
            std::string(2040, 'p') + "0000101");
}

TEST(ScriptHead, ShellLineSetEAndTheTargetDirectory) {
  struct Case {
    const char* name;
    std::string prefix;
    std::string mkdir;  // the third line, empty when there is none
  };
  // The directory is what stands before the last slash of the prefix, so "a/b/c/x_" gives a/b/c.
  // For "/x" the slash itself must stay, or nothing would be left to name. A single quote closes
  // the quoted word, is written escaped and opens the word again, while a newline stays as it is
  // inside the quotes.
  const std::vector<Case> cases = {
      {"default prefix", "tmp/img", "mkdir -p -- 'tmp'\n"},
      {"prefix ending in a slash", "dup/", "mkdir -p -- 'dup'\n"},
      {"nested directories", "a/b/c/x_", "mkdir -p -- 'a/b/c'\n"},
      {"below the root", "/x", "mkdir -p -- '/'\n"},
      {"no directory: the current one", "img", ""},
      {"odd directory name quoted", "it's -n\n/", "mkdir -p -- 'it'\\''s -n\n'\n"},
      {"a backslash is no separator in a script", "dup\\img", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int32_t form : {kCopyScript, kMoveScript})
      EXPECT_EQ(head(form, c.prefix), "#!/bin/sh\nset -e\n" + c.mkdir);
  }
  // The other forms have no opening lines, even with a prefix that names a directory.
  for (int32_t form : {kPlainLines, kCopyBatch, kMoveBatch, kJsonLines})
    EXPECT_EQ(head(form, "tmp/img"), "") << form;
}

TEST(ScriptLines, CopyOrMoveUnlessTheTargetExists) {
  // The -L test is needed because -e follows a symbolic link and is false for one whose target is
  // gone. Chained with ||, an existing target ends the line with success, so the script goes on
  // under set -e; a cp that fails is the last command of the chain and stops it.
  const std::string copyA =
      "[ -e 'tmp/img0000101-01-0010x0020.jpg' ] || [ -L 'tmp/img0000101-01-0010x0020.jpg' ] || "
      "cp -- 'd/a.jpg' 'tmp/img0000101-01-0010x0020.jpg'\n";
  EXPECT_EQ(list(Listing::All, {{"d\\a.jpg", 1, 1, 1, 10, 20}}, kCopyScript).out, copyA);
  // The "--" makes mv take the leading dash as part of a name and not as an option. The quote and
  // the newline in the name survive through the quoting alone.
  const Listed moved = list(Listing::All, {{"-x'y\n.jpg", 7, 0, 0, 1024, 768}}, kMoveScript, "o/");
  EXPECT_EQ(moved.out,
            "[ -e 'o/0000700-00-1024x0768.jpg' ] || [ -L 'o/0000700-00-1024x0768.jpg' ] || "
            "mv -- '-x'\\''y\n.jpg' 'o/0000700-00-1024x0768.jpg'\n");
  EXPECT_EQ(moved.err, "");  // nothing is refused
}

TEST(ScriptLines, RecordWithoutPictureIsACommentOnOneLine) {
  // Without a path there is nothing to copy. The newline in the prefix becomes '?', since
  // otherwise the text after it would leave the comment and be run as a command.
  EXPECT_EQ(list(Listing::All, {{"", 8, 0, 0}}, kCopyScript, "p\nq/").out,
            "# no picture for p?q/0000800-00-0000x0000.jpg\n");
}

TEST(ScriptLines, SameSelectionAndBlankLinesAsTheBatchForm) {
  // Group 1 has a single record, group 2 has two subgroups and group 3 has one pair, so the three
  // listings select different records and the forms are compared on each selection.
  const std::vector<Pic> pics = {{"lone", 1, 0, 0}, {"a", 2, 1, 1}, {"b", 2, 1, 2},
                                 {"c", 2, 2, 0},    {"d", 3, 1, 1}, {"e", 3, 1, 2}};
  for (Listing listing : {Listing::All, Listing::Near, Listing::Same}) {
    SCOPED_TRACE(static_cast<int>(listing));
    const std::string batch = list(listing, pics, kCopyBatch).out;
    const std::string script = list(listing, pics, kCopyScript).out;
    // Line for line: a blank line where the batch form has one, a cp line
    // where it has a copy line.
    std::vector<std::string> batchLines, scriptLines;
    for (const auto& [text, lines] : {std::pair{&batch, &batchLines}, {&script, &scriptLines}}) {
      size_t start = 0;
      // Only text that ends in a newline counts as a line, and a blank line gives an empty string.
      // The names above hold no newline, so one record cannot split into two lines.
      for (size_t end; (end = text->find('\n', start)) != std::string::npos; start = end + 1)
        lines->push_back(text->substr(start, end - start));
    }
    // Must stop the test on a mismatch, because the loop below uses one index for both vectors.
    ASSERT_EQ(batchLines.size(), scriptLines.size());
    for (size_t i = 0; i < batchLines.size(); ++i)
      EXPECT_EQ(batchLines[i].empty(), scriptLines[i].empty()) << i;
  }
}

TEST(JsonLines, OneObjectPerPictureWithItsNumbers) {
  EXPECT_EQ(
      list(Listing::All,
           {{"d\\caf\xe9 \"x\".jpg", 2, 1, 1, 640, 480, 12345}, {"b.jpg", 2, 1, 2, 320, 240, 99},
            {"c.jpg", 3, 2, 0, 8, 8, 7}, {"", 4, 0, 0}},
           kJsonLines)
          .out,
      "{\"group\":2,\"subgroup\":1,\"member\":1,\"leader\":true,\"path\":\"d/caf\\udce9 \\\"x\\\".jpg\","
      "\"width\":640,\"height\":480,\"size\":12345}\n"
      "{\"group\":2,\"subgroup\":1,\"member\":2,\"leader\":false,\"path\":\"b.jpg\","
      "\"width\":320,\"height\":240,\"size\":99}\n"
      "{\"group\":3,\"subgroup\":2,\"member\":0,\"leader\":true,\"path\":\"c.jpg\","
      "\"width\":8,\"height\":8,\"size\":7}\n"
      "{\"group\":4,\"subgroup\":0,\"member\":0,\"leader\":true,\"path\":\"\","
      "\"width\":0,\"height\":0,\"size\":0}\n");
}

TEST(JsonLines, SameSelectionWithoutBlankLines) {
  const std::vector<Pic> pics = {{"lone", 1, 0, 0},  {"d\\a", 2, 1, 1}, {"e\\b", 2, 1, 2},
                                 {"d\\c", 2, 2, 0},  {"d\\e", 3, 1, 1}, {"d\\f", 3, 1, 2}};
  struct Case {
    Listing listing;
    std::vector<std::string> paths;
  };
  // Near drops the lone record, and Same also drops d/c, which has member number 0. NotSameDir
  // keeps the whole of group 2, because e/b lies in another directory than the rest, and drops
  // group 3, whose files are both in d.
  const std::vector<Case> cases = {
      {Listing::All, {"lone", "d/a", "e/b", "d/c", "d/e", "d/f"}},
      {Listing::Near, {"d/a", "e/b", "d/c", "d/e", "d/f"}},
      {Listing::Same, {"d/a", "e/b", "d/e", "d/f"}},
      {Listing::NotSameDir, {"d/a", "e/b", "d/c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.listing));
    std::string expectedPaths;
    for (const std::string& p : c.paths) expectedPaths += "\"path\":\"" + p + "\"\n";
    std::string paths;
    const std::string out = list(c.listing, pics, kJsonLines).out;
    for (size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string line = out.substr(start, end - start);
      ASSERT_FALSE(line.empty()) << "blank line in JSON lines";
      const size_t at = line.find("\"path\":");
      // Cuts from the key to the next comma, as in "path":"d/a", which works only while the test's
      // paths hold no comma.
      paths += line.substr(at, line.find(',', at) - at) + "\n";
    }
    EXPECT_EQ(paths, expectedPaths);
  }
}

TEST(LoadErrorLine, EachFormItsOwn) {
  struct Case {
    int32_t form;
    const char* path;
    std::string line;
  };
  const std::vector<Case> cases = {
      {kPlainLines, "d\\x\ny.jpg", "d\\x\ny.jpg : file load error\n"},
      {kCopyBatch, "x.jpg", "x.jpg : file load error\n"},
      {kMoveBatch, "x.jpg", "x.jpg : file load error\n"},
      {kCopyScript, "d\\x\n$(y).jpg", "# d\\x?$(y).jpg : file load error\n"},
      {kMoveScript, "x.jpg", "# x.jpg : file load error\n"},
      {kJsonLines, "d\\x\n\xff.jpg",
       "{\"error\":\"file load error\",\"path\":\"d/x\\n\\udcff.jpg\"}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    EXPECT_EQ(loadError(c.form, c.path), c.line);
  }
}

}  // namespace
}  // namespace vesko

namespace vesko {
namespace {

// One file named twice (the same name twice, or two names of one file) gets
// one copy or move line; the second becomes a comment. The plain and JSON
// listings name every record.
TEST(SourcesNamedTwice, SecondCopyOrMoveLineIsAComment) {
  const auto countOf = [](const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
  };
  test::TempDir dir;
  test::writeFile(dir.file("a.jpg"), std::string("x"));
  // The third path is another spelling of the first and matches it only as the same file on disk.
  // "gone.jpg" does not exist, so its repeat has to be recognised by name. Five records thus name
  // three files.
  const std::vector<std::string> paths = {
      dir.file("a.jpg"), "gone.jpg", test::keptPath(dir.path() + "\\.\\a.jpg"), "gone.jpg",
      "other.jpg"};
  struct Case {
    int32_t form;
    const char* verb;     // what begins (or stands in) a copy or move line
    std::string comment;  // the line for the second "gone.jpg"
    size_t lines;         // lines that name a source
  };
  // The verb is a piece that occurs once in each line naming a source. The plain form has no verb,
  // so the closing quote at the line's end stands in, and the opening key does so for JSON.
  const std::vector<Case> cases = {
      {kCopyBatch, "copy\t", "rem \"gone.jpg\" : same file as an earlier line\n", 3},
      {kMoveBatch, "move\t", "rem \"gone.jpg\" : same file as an earlier line\n", 3},
      {kCopyScript, " cp -- ", "# gone.jpg : same file as an earlier line\n", 3},
      {kMoveScript, " mv -- ", "# gone.jpg : same file as an earlier line\n", 3},
      {kPlainLines, "\"\n", "", 5},
      {kJsonLines, "{\"group\"", "", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    std::vector<Pic> pics;
    // Each record gets a group of its own, so a repeat has to be found across groups. The pointers
    // borrow from paths, which outlives the records.
    for (size_t k = 0; k < paths.size(); ++k)
      pics.push_back({paths[k].c_str(), static_cast<uint32_t>(k + 1), 0, 0});
    test::ListingHarness h(pics, c.form);
    // Fresh for each form: with the sources of the form before, even the first line of a file
    // would count as a repeat.
    BatchSources sources;
    h.output.prefix = "tmp/img";
    h.output.sources = &sources;
    h.print(Listing::All);
    const std::string text = h.out.text();
    EXPECT_EQ(countOf(text, c.verb), c.lines) << text;
    // The records without a copy or move line must all be comments: 5 - 3 = 2 for scripts and
    // batch files, 5 - 5 = 0 for the others.
    EXPECT_EQ(countOf(text, "same file as an earlier line\n"), paths.size() - c.lines) << text;
    // An empty string is found in any text, so the search would prove nothing for the plain and
    // JSON forms.
    if (!c.comment.empty()) {
      EXPECT_NE(text.find(c.comment), std::string::npos) << text;
    }
    EXPECT_EQ(h.err.text(), "");
  }
}

// Records of files that could not be loaded have no name: each gets its own
// line, never the comment of a file named twice.
TEST(SourcesNamedTwice, RecordsWithoutANameAreNeverTheSameFile) {
  struct Case {
    int32_t form;
    std::string text;
  };
  // The part shared by all batch lines, from the empty source name up to the first digit of the
  // member number; each case adds the rest, such as 1-0000x0000.jpg. The batch forms keep a copy
  // or move line for such a record where the scripts write a comment.
  const std::string batch0 = "\t\"\"\t\"tmp/img0000101-0";
  const std::vector<Case> cases = {
      {kCopyBatch, "copy" + batch0 + "1-0000x0000.jpg\"\ncopy" + batch0 +
                       "2-0000x0000.jpg\"\ncopy" + batch0 + "3-0000x0000.jpg\"\n"},
      {kMoveBatch, "move" + batch0 + "1-0000x0000.jpg\"\nmove" + batch0 +
                       "2-0000x0000.jpg\"\nmove" + batch0 + "3-0000x0000.jpg\"\n"},
      {kCopyScript, "# no picture for tmp/img0000101-01-0000x0000.jpg\n"
                    "# no picture for tmp/img0000101-02-0000x0000.jpg\n"
                    "# no picture for tmp/img0000101-03-0000x0000.jpg\n"},
      {kMoveScript, "# no picture for tmp/img0000101-01-0000x0000.jpg\n"
                    "# no picture for tmp/img0000101-02-0000x0000.jpg\n"
                    "# no picture for tmp/img0000101-03-0000x0000.jpg\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    // All three paths are the same empty string, so comparing them as names would turn the second
    // and third lines into repeats.
    test::ListingHarness h({{"", 1, 1, 1}, {"", 1, 1, 2}, {"", 1, 1, 3}}, c.form);
    BatchSources sources;
    h.output.prefix = "tmp/img";
    h.output.sources = &sources;
    h.print(Listing::Near);
    EXPECT_EQ(h.out.text(), c.text);
    EXPECT_EQ(h.err.text(), "");
  }
}

}  // namespace
}  // namespace vesko
