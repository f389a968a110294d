// The report's marker: the names a report writes, and what a marker's text
// allows in its folder.
#include <gtest/gtest.h>

#include <string>

#include "report/page_files.h"
#include "report/report_folder.h"

namespace vesko {
namespace {

// Checks the marker's rules on strings alone, without a folder on disk. isReportName decides which
// relative names a report can write at all; reportMarkerText turns a list of names into the
// marker's text, and parseReportMarker reads such a text back into a MarkerNames, whose allows()
// then answers for single names. A text is refused as a whole if one listed name fails the first
// rule.
TEST(ReportMarker, TheNamesAReportWrites) {
  for (const char* name : {"index.html", "style.css", "app.js", "t/", "d/", "t/000001.jpg",
                           "t/999999.jpg", "t/1000000.jpg", "d/index.js", "d/c00001.js", "d/c12345.js",
                           "d/c123456.js", "d/q00001.js", "d/q123456.js"})
    EXPECT_TRUE(isReportName(name)) << name;
  for (size_t i = 0; i < kPageFileCount; ++i) EXPECT_TRUE(isReportName(kPageFiles[i].name));
  // Near misses of the accepted forms: five digits or eleven are refused for a thumbnail where six
  // and seven pass, and case, separators and folder slashes must match exactly.
  for (const char* name :
       {"", ".vesko-report", "notes.txt", "t", "d", "t/00001.jpg", "t/00000a.jpg",
        "t/000001.JPG", "t/000001.jpg/", "t/000001.jpg.jpg", "t/12345678901.jpg", "d/c0001.js", "d/q0001.js", "d/index.html", "x/000001.jpg",
        "t/d/000001.jpg", "../index.html", "/index.html", "t/../000001.jpg", "T/000001.jpg",
        "t\\000001.jpg", "quarantine.sh"})
    EXPECT_FALSE(isReportName(name)) << name;
}

TEST(ReportMarker, AMarkerAllowsWhatItListsOrAnEarlierOneEveryReportName) {
  MarkerNames allowed;
  const std::string text = reportMarkerText({"index.html", "t/", "t/000002.jpg"});
  EXPECT_EQ(text, "vesko report files\nindex.html\nt/\nt/000002.jpg\n");
  // The same object is passed to each parse below, so every call has to replace what the one
  // before it left.
  ASSERT_TRUE(parseReportMarker(text, allowed));
  EXPECT_FALSE(allowed.everyReportName);
  EXPECT_TRUE(allowed.allows("t/000002.jpg"));
  EXPECT_FALSE(allowed.allows("t/000001.jpg"));
  EXPECT_FALSE(allowed.allows("d/"));

  ASSERT_TRUE(parseReportMarker("vesko report\n", allowed));
  EXPECT_TRUE(allowed.everyReportName);
  EXPECT_TRUE(allowed.allows("d/c00003.js"));
  EXPECT_FALSE(allowed.allows("notes.txt"));

  // A heading with no names is a valid marker that allows nothing. It also shows that
  // everyReportName, set by the parse before, is cleared.
  ASSERT_TRUE(parseReportMarker("vesko report files\n", allowed));
  EXPECT_FALSE(allowed.allows("index.html"));
}

TEST(ReportMarker, ATextNoReportWroteIsNoMarker) {
  MarkerNames allowed;
  for (const char* text : {"", "vesko report", "vesko report\nindex.html\n", "their report\n",
                           "vesko report files\nindex.html",  // cut short
                           "vesko report files\nnotes.txt\n", "vesko report files\n../photos/\n",
                           "vesko report files\n\n", "vesko report files\r\nindex.html\r\n"})
    EXPECT_FALSE(parseReportMarker(text, allowed)) << text;
}

}  // namespace
}  // namespace vesko
