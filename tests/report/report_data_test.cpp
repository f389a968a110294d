// The report's data: which pictures it lists, how close each stands, the
// file URLs, the chunks and the quarantine lines it carries.
#include <gtest/gtest.h>

#include "platform/path_split.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "match/alike_classes.h"
#include "output/listings.h"
#include "output/quarantine_lines.h"
#include "output/quoting.h"
#include "report/report_data.h"
#include "support/test_support.h"

namespace vesko {
namespace {

// A result order as grouping leaves it: group, sub-group, member and path.
struct Layout {
  uint32_t group;
  uint16_t sub;
  uint16_t member;
  const char* path;
};

struct ResultOrder {
  std::vector<std::unique_ptr<ImageSignature>> records;
  std::vector<ImageSignature*> order;
  explicit ResultOrder(const std::vector<Layout>& layout) {
    for (const Layout& l : layout) {
      records.push_back(std::make_unique<ImageSignature>());
      ImageSignature& r = *records.back();
      r.groupNo = l.group;
      r.subGroupNo = l.sub;
      r.memberNo = l.member;
      r.path = l.path;
      r.fileSize = 1000 + static_cast<uint32_t>(records.size());
      order.push_back(&r);
    }
  }
};

// Two groups in a/ and b/, one of them all in a/, a picture in no group and
// a record without a picture.
const std::vector<Layout> kMixed = {
    {1, 1, 1, "a/x.jpg"}, {1, 1, 2, "a/y.jpg"}, {1, 2, 0, "b/z.jpg"},
    {2, 1, 0, "a/p.jpg"}, {2, 2, 0, "a/q.jpg"}, {3, 0, 0, "c/alone.jpg"}, {4, 0, 0, ""},
};

// Two groups whose names hold a '\' after the same directory: a separator
// on Windows only, so only there do the pictures lie in other directories.
const std::vector<Layout> kBackslashNames = {
    {1, 1, 0, "d/a\\1.jpg"}, {1, 2, 0, "d/b\\2.jpg"},
    {2, 1, 0, "e/s\\1.jpg"}, {2, 2, 0, "e/s\\2.jpg"},
};

// Names holding a ':' in one directory: a part of the name except on
// Windows, where it ends a drive.
const std::vector<Layout> kColonNames = {
    {1, 1, 1, "d/12:30.jpg"}, {1, 1, 2, "d/b.jpg"},
    {2, 1, 1, "e/b.jpg"}, {2, 1, 2, "e/12:30.jpg"},
};

TEST(ReportData, ListsWhatTheTextListingPrints) {
  for (const std::vector<Layout>* layout : {&kMixed, &kBackslashNames, &kColonNames}) {
    ResultOrder result(*layout);
    struct Case {
      ReportListing listing;
      void (*print)(const std::vector<ImageSignature*>&, const ListingOutput&);
    } cases[] = {
        {ReportListing::near, printNearNames},
        {ReportListing::same, printSameNames},
        {ReportListing::all, printAllNames},
        {ReportListing::notSameDirectory, nullptr},
    };
    for (const Case& c : cases) {
      test::CapturedStream out;
      ListingOutput output{out.stream, out.stream, kPlainLines, ""};
      if (c.print != nullptr) {
        c.print(result.order, output);
      } else {
        GroupBuffer buffer(output);
        printNotSameDirNames(result.order, buffer);
      }
      std::fflush(out.stream);
      std::vector<std::string> printed;
      for (const std::string& line : test::linesOf(out.text()))
        if (!line.empty() && line != "\"\"") printed.push_back(line);
      std::vector<std::string> listed;
      for (size_t position : listedPositions(result.order, c.listing)) {
        std::string line = listedPath(result.order[position]->path);
        line.insert(line.begin(), '"');
        line.push_back('"');
        listed.push_back(line);
      }
      EXPECT_EQ(listed, printed) << static_cast<int>(c.listing);
    }
  }
}

TEST(ReportData, RelationsToTheSubGroupAndGroupLeaders) {
  ResultOrder result(kMixed);
  ImageSignature** r = result.order.data();
  r[1]->recordMatch(kSameDistance, r[0]);
  r[2]->recordMatch(kNearDistance, r[0]);
  r[4]->recordMatch(kLargestMatchDistance, r[3]);
  const std::vector<std::string> expected = {"leader", "same", "near", "leader", "weak", "", ""};
  EXPECT_EQ(relationsOf(result.order), expected);
}

// A picture of a class of equal records holds its matches in the class:
// its relation is the stored distance, not one measured again (which, with
// every orientation compared, would miss a match found only turned).
TEST(ReportData, RelationOfAClassMemberIsItsClassesStoredMatch) {
  ResultOrder result({{1, 1, 0, "a/x.jpg"}, {1, 2, 1, "a/y.jpg"}, {1, 2, 2, "a/y2.jpg"}});
  ImageSignature** r = result.order.data();
  AlikeClass cls;
  cls.members = {r[1], r[2]};
  cls.outside.assignSorted({{kNearDistance, r[0]}});
  r[1]->alike = r[2]->alike = &cls;
  const std::vector<std::string> expected = {"leader", "near", "same"};
  EXPECT_EQ(relationsOf(result.order), expected);
}

TEST(ReportData, FileUrlsAreAbsoluteAndEncoded) {
  struct Case {
    const char* path;
    const char* currentDir;
    const char* url;
  } cases[] = {
      {"a/b c.jpg", "/home/u", "file:///home/u/a/b%20c.jpg"},
      {"x.jpg", "/d/", "file:///d/x.jpg"},
      {"<b>\"'#?.jpg", "/d", "file:///d/%3Cb%3E%22%27%23%3F.jpg"},
      {"\xC3\xA9t\xE9.jpg", "/d", "file:///d/%C3%A9t%E9.jpg"},
#ifndef _WIN32
      {"trip\\x.jpg", "/w", "file:///w/trip%5Cx.jpg"},  // a '\\' of a POSIX name
      {"/abs/100%.jpg", "/x", "file:///abs/100%25.jpg"},
#else
      {"trip\\x.jpg", "/w", "file:///w/trip/x.jpg"},
      {"C:\\p\\x.jpg", "D:\\elsewhere", "file:///C:/p/x.jpg"},
      {"x.jpg", "D:\\dir", "file:///D:/dir/x.jpg"},
      {"\\p\\x.jpg", "D:\\dir", "file:///D:/p/x.jpg"},  // the root of the current drive
      {"/p/x.jpg", "D:\\", "file:///D:/p/x.jpg"},
      {"\\\\server\\share\\x.jpg", "C:\\", "file://server/share/x.jpg"},
#endif
  };
  for (const Case& c : cases) EXPECT_EQ(fileUrlOf(c.path, c.currentDir), c.url) << c.path;
}

TEST(ReportData, Base64) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
      {std::string("\xFF\x00\x80", 3), "/wCA"}, {"foob", "Zm9vYg=="},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(base64(bytes), text) << text;
}

ReportInput inputFor(const ResultOrder& result, ReportListing listing) {
  ReportInput input;
  input.resultOrder = &result.order;
  input.quarantineDir = "q dir";
  input.reportId = "r1";
  for (size_t position : listedPositions(result.order, listing)) {
    ListedFacts facts;
    facts.position = position;
    input.listed.push_back(facts);
  }
  return input;
}

TEST(ReportData, ChunksHoldWholeGroups) {
  ResultOrder result({{1, 1, 1, "a1"}, {1, 1, 2, "a2"}, {1, 2, 0, "a3"},
                      {2, 1, 1, "b1"}, {2, 1, 2, "b2"}, {3, 1, 1, "c1"}, {3, 1, 2, "c2"}});
  struct Case {
    size_t chunkPictures;
    const char* chunks;
  } cases[] = {
      {2, "\"chunks\":[{\"file\":\"d/c00001.js\",\"lines\":\"d/q00001.js\",\"first\":0,\"count\":3,\"groups\":1},"
          "{\"file\":\"d/c00002.js\",\"lines\":\"d/q00002.js\",\"first\":3,\"count\":2,\"groups\":1},"
          "{\"file\":\"d/c00003.js\",\"lines\":\"d/q00003.js\",\"first\":5,\"count\":2,\"groups\":1}]"},
      {4, "\"chunks\":[{\"file\":\"d/c00001.js\",\"lines\":\"d/q00001.js\",\"first\":0,\"count\":5,\"groups\":2},"
          "{\"file\":\"d/c00002.js\",\"lines\":\"d/q00002.js\",\"first\":5,\"count\":2,\"groups\":1}]"},
      {100, "\"chunks\":[{\"file\":\"d/c00001.js\",\"lines\":\"d/q00001.js\",\"first\":0,\"count\":7,\"groups\":3}]"},
  };
  for (const Case& c : cases) {
    ReportInput input = inputFor(result, ReportListing::near);
    input.chunkPictures = c.chunkPictures;
    const std::vector<DataFile> files = reportDataFiles(input);
    EXPECT_NE(files[0].text.find(c.chunks), std::string::npos) << files[0].text;
    EXPECT_NE(files[0].text.find("\"groups\":3,\"pictures\":7"), std::string::npos);
    // Each chunk's pictures, then their quarantine entries.
    ASSERT_EQ(files.size() % 2, 1u);
    for (size_t c = 0; 2 * c + 2 < files.size(); ++c) {
      char names[2][16];
      std::snprintf(names[0], sizeof names[0], "d/c%05u.js", static_cast<unsigned>(c + 1));
      std::snprintf(names[1], sizeof names[1], "d/q%05u.js", static_cast<unsigned>(c + 1));
      EXPECT_EQ(files[2 * c + 1].name, names[0]);
      EXPECT_EQ(files[2 * c + 2].name, names[1]);
      EXPECT_EQ(files[2 * c + 1].text.rfind("veskoChunk(" + std::to_string(c) + ",{\"first\":", 0), 0u);
      EXPECT_EQ(files[2 * c + 2].text.rfind("veskoLines(" + std::to_string(c) + ",{\"first\":", 0), 0u);
    }
  }
}

TEST(ReportData, CarriesEachFilesQuarantineLinesNamesAsStringsAndTheMarks) {
  ResultOrder result({{1, 1, 1, "keep.jpg"}, {1, 1, 2, "it's <b>\n.jpg"},
                      {1, 1, 3, "odd\xFF.jpg"}, {1, 1, 4, "ref.jpg"}});
  result.order[3]->isReference = 1;
  KeepPlan plan;
  plan.keeper = {1, 0, 0, 0};
  plan.setAside = {0, 1, 1, 0};
  plan.keeperOf = {0, 0, 0, 0};
  ReportInput input = inputFor(result, ReportListing::near);
  input.keep = &plan;
  const std::vector<DataFile> files = reportDataFiles(input);
  ASSERT_EQ(files.size(), 3u);
  const std::string& index = files[0].text;
  const std::string& chunk = files[1].text;
  const std::string& linesFile = files[2].text;

  for (QuarantineShell shell : {QuarantineShell::posix, QuarantineShell::cmd}) {
    EXPECT_NE(index.find(base64(quarantineHead(shell, "q dir"))), std::string::npos);
    EXPECT_NE(index.find(base64(quarantineTail(shell, "q dir"))), std::string::npos);
    // Each entry but the keeper's checks that the keeper is still there.
    const QuarantineKeeper keeper{"keep.jpg", result.order[0]->fileSize};
    for (int k = 0; k < 3; ++k) {
      const ImageSignature& p = *result.order[k];
      std::string lines;
      if (quarantineEntry(shell, "q dir", p.path, p.fileSize, k == 0 ? nullptr : &keeper, lines)) {
        const std::string entry = std::string("\"") + base64(lines) + "\"";
        EXPECT_NE(linesFile.find(entry), std::string::npos) << p.path;
        // Only saving reads them: the pictures' own file leaves them out.
        EXPECT_EQ(chunk.find(entry), std::string::npos) << p.path;
      }
    }
  }
  // Names are JSON strings: no raw line break (one line per field), markup
  // only inside a string, a byte outside UTF-8 kept as its escape.
  EXPECT_EQ(test::linesOf(chunk).size(), 24u);
  EXPECT_EQ(test::linesOf(linesFile).size(), 3u);
  EXPECT_NE(chunk.find(jsonString("it's <b>\n.jpg")), std::string::npos);
  EXPECT_NE(chunk.find("\"odd\\udcff.jpg\""), std::string::npos);
  // Marks: keeper 1, set aside 2, reference 4, no sh line 16; a
  // reference has no lines.
  EXPECT_NE(chunk.find("\n\"flags\":[1,2,2,20],\n"), std::string::npos) << chunk;
  EXPECT_NE(linesFile.find("\",null],\n\"cmd\":["), std::string::npos) << linesFile;
  EXPECT_NE(linesFile.find("\",null]});\n"), std::string::npos) << linesFile;
  EXPECT_EQ(linesFile.rfind("veskoLines(0,{\"first\":0,\n\"posix\":[\"", 0), 0u) << linesFile;
  // The quarantine would move the two files set aside.
  const uint64_t aside = result.order[1]->fileSize + result.order[2]->fileSize;
  EXPECT_NE(index.find(std::string("\"asideCount\":2,\"asideBytes\":") + std::to_string(aside)), std::string::npos)
      << index;
  EXPECT_NE(index.find("\"keep\":true,\"references\":false,\"keepNear\":false"), std::string::npos);
  // With --keep-near the page keeps one picture per group, not per sub-group.
  plan.wholeGroups = true;
  EXPECT_NE(reportDataFiles(input)[0].text.find("\"keepNear\":true"), std::string::npos);
}

TEST(ReportData, FactsLineNamesWhatSetsACopyApart) {
  struct Case {
    const char* what;
    std::function<void(PictureFacts&)> set;
    const char* line;
  };
  const Case cases[] = {
      {"nothing known", [](PictureFacts&) {}, ""},
      {"an ordinary colour file, one link",
       [](PictureFacts& f) {
         f.colour = ColourModel::ycbcr;
         f.progressive = Tristate::no;
         f.damaged = Tristate::no;
         f.link = Tristate::no;
         f.hardLinks = 1;
       },
       ""},
      {"a damaged CMYK file",
       [](PictureFacts& f) {
         f.colour = ColourModel::cmyk;
         f.quality = 92;
         f.damaged = Tristate::yes;
       },
       "CMYK \u00b7 q 92 \u00b7 damaged"},
      {"a grey progressive recompressed copy",
       [](PictureFacts& f) {
         f.colour = ColourModel::grey;
         f.quality = 75;
         f.progressive = Tristate::yes;
         f.recompressed = Tristate::yes;
       },
       "grey \u00b7 q 75 \u00b7 progressive \u00b7 recompressed"},
      {"a camera's file",
       [](PictureFacts& f) {
         f.colour = ColourModel::ycck;
         f.taken = "2021-05-01T10:20:30.25+02:00";
         f.make = "Maker";
         f.model = "Maker X 10";
       },
       "YCCK \u00b7 2021-05-01 10:20 \u00b7 Maker X 10"},
      {"make and model apart, a link",
       [](PictureFacts& f) {
         f.colour = ColourModel::rgb;
         f.make = "Maker";
         f.model = "X 10";
         f.link = Tristate::yes;
         f.linkTarget = "../a.jpg";
         f.hardLinks = 3;
       },
       "RGB \u00b7 Maker X 10 \u00b7 link \u2192 ../a.jpg \u00b7 3 hard links"},
      {"another format's colours; a link of unknown text",
       [](PictureFacts& f) {
         f.formatColour = "grey+alpha";
         f.model = "only a model";
         f.link = Tristate::yes;
       },
       "grey+alpha \u00b7 only a model \u00b7 link"},
      {"an ordinary PNG", [](PictureFacts& f) { f.formatColour = "rgb"; }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PictureFacts facts;
    c.set(facts);
    EXPECT_EQ(factsLine(facts), c.line);
  }
}

// Each picture's fields by name, strings as JSON whatever the camera's
// name holds; the bytes a picture counts for are its size unless the run
// counted it as a link or a second name.
TEST(ReportData, ChunksNameEachFieldOnce) {
  ResultOrder result({{1, 1, 1, "a.jpg"}, {1, 1, 2, "b.jpg"}, {1, 1, 3, "c.jpg"}});
  ReportInput input = inputFor(result, ReportListing::near);
  input.madeIn = "/home/ann/photos";
  input.listed[0].factsLine = "grey \u00b7 damaged";
  input.listed[1].factsLine = "</script><b>\"\n";
  input.listed[1].distanceToLeader = 17;
  input.listed[1].orientationToLeader = 6;
  input.listed[1].countedAs = "link";
  input.listed[2].countedAs = "hard link";
  input.listed[1].preview = "p/2.jpg";
  input.listed[1].previewWidth = 1600;
  input.listed[1].previewHeight = 1200;
  const std::vector<DataFile> files = reportDataFiles(input);
  const std::vector<std::string> lines = test::linesOf(files[1].text);
  const auto has = [&lines](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_EQ(lines[0], "veskoChunk(0,{\"first\":0,");
  EXPECT_TRUE(has("\"facts\":[\"grey \u00b7 damaged\",\"</script><b>\\\"\\n\",\"\"],"));
  EXPECT_TRUE(has("\"distance\":[0,17,0],"));
  EXPECT_TRUE(has("\"orientation\":[1,6,1],"));
  EXPECT_TRUE(has("\"counted\":[" + std::to_string(result.order[0]->fileSize) + ",0,0],"));
  EXPECT_TRUE(has("\"countedAs\":[\"\",\"link\",\"hard link\"],"));
  EXPECT_TRUE(has("\"preview\":[\"\",\"p/2.jpg\",\"\"],"));
  EXPECT_TRUE(has("\"previewHeight\":[0,1200,0]});"));
  EXPECT_NE(files[0].text.find(",\"madeIn\":\"/home/ann/photos\","), std::string::npos);
}

}  // namespace
}  // namespace vesko
