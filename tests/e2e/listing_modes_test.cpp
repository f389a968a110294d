// Every listing mode over the sample pictures laid out in two directories:
// exact standard output, standard error with the seconds masked, and the
// exit status. Each mode's output differs from the others', so a missing or
// misplaced mode shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "image/jpeg_loader.h"
#include "support/test_support.h"

namespace vesko {
namespace {

using test::maskSeconds;
using test::runVesko;

const std::string kSamples = VESKO_SAMPLES_DIR;

// a/ holds the originals and meadow's small copy, b/ the other copies and two
// crops of harbour made here: one near the others, one at a weak distance
// from harbour itself. The meadow group thus lies in one directory, the
// harbour group splits into two sub-groups.
void layOutSamples(const test::TempDir& dir) {
  const std::string a = dir.file("a"), b = dir.file("b");
  std::filesystem::create_directory(a);
  std::filesystem::create_directory(b);
  for (const char* name : {"dunes.jpg", "harbour.jpg", "harbour-copy.jpg", "meadow.jpg", "tower.jpg"})
    test::writeFile(a + "/" + name, test::readFile(kSamples + "/" + name));
  test::writeFile(a + "/meadow-small.jpg", test::readFile(kSamples + "/trip/meadow-small.jpg"));
  for (const char* name : {"harbour-crop.jpg", "harbour-q40.jpg", "harbour-small.jpg", "tower-grey.jpg"})
    test::writeFile(b + "/" + name, test::readFile(kSamples + "/trip/" + name));

  const std::vector<uint8_t> harbour = test::readFile(kSamples + "/harbour.jpg");
  const DecodeOutcome decoded = decodeJpegFile("harbour.jpg", harbour.data(), harbour.size(), false);
  const PixelImage& bmp = decoded.image->bitmap;
  test::Bitmap full;
  full.width = bmp.width;
  full.height = bmp.height;
  full.pixels.assign(bmp.pixels, bmp.pixels + static_cast<size_t>(bmp.rowStride) * bmp.height);
  const auto crop = [&full](int dx, int dy) {
    return test::encodeJpeg(test::cropped(full, dx, dy, full.width - 2 * dx, full.height - 2 * dy), 85);
  };
  test::writeFile(b + "/harbour-near.jpg", crop(12, 9));
  test::writeFile(b + "/harbour-weak.jpg", crop(16, 12));
}

const std::string kErr =
    "\tload         12 images.\n\tfileLoad: <t> sec.\n\tjpeg-dec: <t> sec.\n\tsort-ini: <t> sec.\n"
    "\tsort: <t> sec.\n\toutput: <t> sec.\n\tTOTAL: <t> sec.\n\tnear|same    11 images.\n";

const std::string kHarbourSame =
    "\"a\\harbour-copy.jpg\"\n\"a\\harbour.jpg\"\n\"b\\harbour-q40.jpg\"\n"
    "\"b\\harbour-small.jpg\"\n\"b\\harbour-crop.jpg\"\n";
const std::string kHarbourCrops = "\"b\\harbour-near.jpg\"\n\"b\\harbour-weak.jpg\"\n";
const std::string kMeadow = "\"a\\meadow.jpg\"\n\"a\\meadow-small.jpg\"\n";
const std::string kTower = "\"a\\tower.jpg\"\n\"b\\tower-grey.jpg\"\n";
const std::string kAll = "\"a\\dunes.jpg\"\n" + kHarbourSame + kHarbourCrops + kMeadow + kTower;

std::string batch(const std::string& verb, const std::string& prefix, bool all) {
  const std::vector<std::pair<std::string, std::string>> lines = {
      {"a\\dunes.jpg", "0000100-00-0360x0200"},
      {"a\\harbour-copy.jpg", "0000201-01-0320x0240"},
      {"a\\harbour.jpg", "0000201-02-0320x0240"},
      {"b\\harbour-q40.jpg", "0000201-03-0320x0240"},
      {"b\\harbour-small.jpg", "0000201-04-0200x0150"},
      {"b\\harbour-crop.jpg", "0000201-05-0304x0228"},
      {"b\\harbour-near.jpg", "0000202-01-0296x0222"},
      {"b\\harbour-weak.jpg", "0000202-02-0288x0216"},
      {"", ""},
      {"a\\meadow.jpg", "0000301-01-0320x0240"},
      {"a\\meadow-small.jpg", "0000301-02-0240x0180"},
      {"", ""},
      {"a\\tower.jpg", "0000401-01-0240x0320"},
      {"b\\tower-grey.jpg", "0000401-02-0240x0320"},
  };
  std::string out;
  for (size_t k = all ? 0 : 1; k < lines.size(); ++k) {
    const auto& [path, name] = lines[k];
    if (path.empty()) {
      if (!all) out += "\n";  // groups are separated unless every file is listed
      continue;
    }
    out += verb + "\t\"" + path + "\"\t\"" + prefix + name + ".jpg\"\n";
  }
  return out;
}

TEST(ListingModes, EachModeOverTwoDirectories) {
  test::TempDir dir;
  layOutSamples(dir);
  struct Case {
    std::vector<std::string> options;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{}, kHarbourSame + kHarbourCrops + "\n" + kMeadow + "\n" + kTower},
      {{"-s"}, kHarbourSame + "\n" + kHarbourCrops + "\n" + kMeadow + "\n" + kTower},
      {{"-a"}, kAll},
      {{"-nd"}, kHarbourSame + kHarbourCrops + "\n" + kTower + "\n"},
      {{"-nd", "-s"}, kHarbourSame + kHarbourCrops + "\n" + kTower + "\n"},
      {{"-a", "-s"}, kAll},
      {{"-c"}, batch("copy", "tmp\\img", false)},
      {{"-m"}, batch("move", "tmp\\img", false)},
      {{"-cPRE", "-a"}, batch("copy", "PRE", true)},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& o : c.options) label += o + " ";
    SCOPED_TRACE(label);
    std::vector<std::string> args = c.options;
    args.push_back("**.jpg");
    const test::RunResult r = runVesko(args, dir.path());
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(maskSeconds(r.err), kErr);
    EXPECT_EQ(r.status, 0);
  }
}

// -t lists nothing: it dates the files one minute apart in result order,
// the first one earliest, so a listing by date shows the groups.
TEST(ListingModes, RedatingFollowsTheResultOrder) {
  test::TempDir dir;
  layOutSamples(dir);
  const test::RunResult r = runVesko({"-t", "**.jpg"}, dir.path());
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(maskSeconds(r.err), kErr);
  EXPECT_EQ(r.status, 0);

  std::vector<std::pair<long long, std::string>> byTime;
  for (const char* path : {"a/dunes.jpg", "a/harbour.jpg", "a/harbour-copy.jpg", "a/meadow.jpg",
                           "a/meadow-small.jpg", "a/tower.jpg", "b/harbour-crop.jpg",
                           "b/harbour-q40.jpg", "b/harbour-small.jpg", "b/tower-grey.jpg",
                           "b/harbour-near.jpg", "b/harbour-weak.jpg"}) {
    const test::FileStamp s = test::fileStamp(dir.file(path));
    ASSERT_TRUE(s.found) << path;
    std::string listed = path;
    listed[1] = '\\';
    byTime.emplace_back(static_cast<long long>(s.write.seconds), listed);
  }
  std::sort(byTime.begin(), byTime.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  std::string listing;
  for (size_t k = 0; k < byTime.size(); ++k) {
    listing += "\"" + byTime[k].second + "\"\n";
    if (k > 0) {
      EXPECT_EQ(byTime[k].first - byTime[k - 1].first, 60) << byTime[k].second;
    }
  }
  EXPECT_EQ(listing, kAll);
}

}  // namespace
}  // namespace vesko
