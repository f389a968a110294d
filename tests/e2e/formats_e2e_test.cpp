// --formats over the real binary: each format's copy of a picture lands in
// the sub-group of the JPEG it was made from; the content decides the
// format, not the name; damaged files are load errors; the files a
// wildcard found that hold no picture of the formats asked for are passed
// over; new names keep the file's extension; JSON lines name the format;
// the store serves each format only to runs that read it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "args/own_folders.h"
#include "e2e/format_fixtures.h"
#include "support/dng_writer.h"
#include "support/heif_writer.h"
#include "support/test_support.h"

namespace vesko {
namespace {

using test::runVesko;

// The originals are large enough to be decoded at a reduced scale (1/4).
constexpr int kWidth = 1200, kHeight = 900;

// orig.jpg, its grey twin grey.jpg and two other pictures.
void writeOriginals(const test::TempDir& dir) {
  const test::Bitmap picture = test::scene(kWidth, kHeight, 7);
  test::writeFile(dir.file("orig.jpg"), test::encodeJpeg(picture, 92));
  test::writeFile(dir.file("grey.jpg"), test::encodeJpeg(test::greyOf(picture), 92));
  test::writeFile(dir.file("other1.jpg"), test::encodeJpeg(test::scene(kWidth, kHeight, 8), 92));
  test::writeFile(dir.file("other2.jpg"), test::encodeJpeg(test::scene(900, 1200, 9), 92));
}

// One format and variant: how its copy is made from the original
// (`fromGrey`: from grey.jpg), and the format the run must read it as.
struct FormatRow {
  const char* name;
  const char* format;
  const char* extension;
  const char* command;  // {in}, {out}; null: made by `make`
  bool fromGrey = false;
  // For copies no tool makes; empty with no command: the row waits for its
  // maker (the DNG writer of the RAW decoder's branch).
  std::function<bool(const std::string& in, const std::string& out)> make = {};
};

// gtest names a row by its name.
void PrintTo(const FormatRow& row, std::ostream* os) { *os << row.name; }

// libheif's file of the original's picture: `turned`, stored turned a
// quarter with the rotation that turns it back; `letterboxed`, with a
// square thumbnail of it between black bars.
std::function<bool(const std::string&, const std::string&)> heifOfOriginal(bool turned,
                                                                        bool letterboxed) {
  return [turned, letterboxed](const std::string&, const std::string& out) {
    const test::Bitmap picture = test::scene(kWidth, kHeight, 7);
    const test::Bitmap bars = test::letterboxed(picture, 400, 400);
    const std::vector<uint8_t> file =
        turned ? test::heifApi(test::turnedBitmap(picture, 5), heif_orientation_rotate_90_cw,
                               nullptr, 0)
               : test::heifApi(picture, heif_orientation_normal, letterboxed ? &bars : nullptr, 320);
    test::writeFile(out, file);
    return !file.empty();
  };
}

// A camera RAW of the original's picture, with or without its JPEG
// preview.
std::function<bool(const std::string&, const std::string&)> dngOfOriginal(bool withPreview) {
  return [withPreview](const std::string&, const std::string& out) {
    test::writeFile(out, test::makeDng(test::scene(kWidth, kHeight, 7), withPreview));
    return true;
  };
}

const std::vector<FormatRow>& formatRows() {
  static const std::vector<FormatRow> rows = {
      {"jpeg_named_heic", "jpeg", ".heic", nullptr, false,
       [](const std::string& in, const std::string& out) {
         test::writeFile(out, test::readFile(in));
         return true;
       }},
      {"png_8bit", "png", ".png", "/usr/bin/convert {in} PNG24:{out}"},
      {"png_16bit", "png", ".png", "/usr/bin/convert {in} -depth 16 PNG48:{out}"},
      {"png_palette", "png", ".png", "/usr/bin/convert {in} -colors 256 PNG8:{out}"},
      {"png_grey", "png", ".png",
       "/usr/bin/convert {in} -colorspace Gray -type Grayscale PNG:{out}", true},
      {"png_grey_16bit", "png", ".png",
       "/usr/bin/convert {in} -colorspace Gray -type Grayscale -depth 16 PNG:{out}", true},
      {"png_alpha", "png", ".png",
       "/usr/bin/convert {in} -alpha set -channel A -evaluate set 60% +channel PNG32:{out}"},
      {"png_interlaced", "png", ".png", "/usr/bin/convert {in} -interlace PNG PNG24:{out}"},
      {"png_named_jpg", "png", ".jpg", "/usr/bin/convert {in} PNG24:{out}"},
      {"webp_lossy", "webp", ".webp", "cwebp -quiet -q 90 {in} -o {out}"},
      {"webp_lossless", "webp", ".webp", "cwebp -quiet -lossless {in} -o {out}"},
      {"webp_alpha", "webp", ".webp",
       "/usr/bin/convert {in} -alpha set -channel A -evaluate set 60% +channel PNG32:{out}.png"
       " && cwebp -quiet -q 90 -exact {out}.png -o {out} && rm {out}.png"},
      {"heif_without_thumbnail", "heif", ".heic", "heif-enc -q 90 {in} -o {out}"},
      {"heif_with_thumbnail", "heif", ".heic", "heif-enc -q 90 -t 320 {in} -o {out}"},
      // A thumbnail of another shape than the picture (letterboxed), which
      // the decoder must not take for the picture.
      {"heif_letterboxed_thumbnail", "heif", ".heic", nullptr, false, heifOfOriginal(false, true)},
      // Stored turned a quarter, with the irot that turns it back: the
      // tool sees it upright.
      {"heif_irot", "heif", ".heic", nullptr, false, heifOfOriginal(true, false)},
      {"avif", "avif", ".avif", "avifenc --min 10 --max 20 {in} {out}"},
      {"tiff_8bit", "tiff", ".tif", "/usr/bin/convert {in} TIFF:{out}"},
      {"tiff_16bit", "tiff", ".tif", "/usr/bin/convert {in} -depth 16 TIFF:{out}"},
      {"tiff_cmyk", "tiff", ".tif", "/usr/bin/convert {in} -colorspace CMYK TIFF:{out}"},
      {"dng_with_preview", "raw", ".dng", nullptr, false, dngOfOriginal(true)},
      {"dng_without_preview", "raw", ".dng", nullptr, false, dngOfOriginal(false)},
  };
  return rows;
}

class FormatTable : public testing::TestWithParam<FormatRow> {};

TEST_P(FormatTable, CopyLandsWithItsJpegOriginal) {
  const FormatRow& row = GetParam();
  if (!test::kFormatsBuilt.count(row.format))
    GTEST_SKIP() << row.format << ": its decoder is not in this build (test::kFormatsBuilt)";
  if (!row.command && !row.make) GTEST_SKIP() << row.name << ": no maker for this copy yet";
  test::TempDir dir;
  writeOriginals(dir);
  const std::string original = row.fromGrey ? "grey.jpg" : "orig.jpg";
  const std::string copy = std::string("copy") + row.extension;
  const bool made =
      row.command
          ? test::makeWithTool(row.command, dir.file(original), dir.file(copy))
          : row.make(dir.file(original), dir.file(copy));
  ASSERT_TRUE(made);
  const test::RunResult r = runVesko({"--formats=all", "-j", "*"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(test::sameSubGroup(r.out, copy, original)) << r.out;
  const std::string line = test::jsonLineOf(r.out, copy);
  EXPECT_EQ(test::jsonField(line, "format"), std::string("\"") + row.format + "\"") << line;
  EXPECT_EQ(test::jsonField(line, "width"), std::to_string(kWidth)) << line;
  EXPECT_EQ(test::jsonField(line, "height"), std::to_string(kHeight)) << line;
  EXPECT_FALSE(test::sameSubGroup(r.out, "other1.jpg", original)) << r.out;
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, FormatTable, testing::ValuesIn(formatRows()),
                         [](const testing::TestParamInfo<FormatRow>& info) {
                           return std::string(info.param.name);
                         });

// A PNG of the original and a few files that hold no picture of the
// formats asked for, in sub/.
void writeMixedTree(const test::TempDir& dir) {
  writeOriginals(dir);
  test::createDirectories(dir.file("sub"));
  ASSERT_TRUE(test::makeWithTool("/usr/bin/convert {in} PNG24:{out}", dir.file("orig.jpg"),
                                 dir.file("sub/copy.png")));
  test::writeFile(dir.file("sub/notes.txt"), std::string("not a picture\n"));
  test::writeFile(dir.file("sub/clip.mp4"), std::string("\0\0\0\x18"
                                                        "ftypisom\0\0\0\0isommp41",
                                                        24) +
                                                std::string(64, '\0'));
}

TEST(Formats, FilesFoundThatHoldNoPictureArePassedOverAndNamedOnesAreLoadErrors) {
  test::TempDir dir;
  writeMixedTree(dir);
  const test::RunResult found = runVesko({"--formats=jpeg,png", "-a", "**"}, dir.path());
  EXPECT_EQ(found.status, 0);
  EXPECT_EQ(found.out.find("load error"), std::string::npos) << found.out;
  EXPECT_EQ(found.out.find("\"\"\n"), std::string::npos) << found.out;  // no record of its own
  EXPECT_NE(found.out.find("copy.png"), std::string::npos) << found.out;
  EXPECT_NE(found.err.find("\tload          5 images.\n"), std::string::npos) << found.err;

  const test::RunResult verbose = runVesko({"--formats=jpeg,png", "-v", "-a", "**"}, dir.path());
  EXPECT_NE(verbose.err.find("2 files passed over: no picture of the formats asked for\n"),
            std::string::npos)
      << verbose.err;
  EXPECT_EQ(verbose.out, found.out);

  // PNG alone: the JPEG files found are of a format not asked for too.
  const test::RunResult pngOnly = runVesko({"--formats=png", "-v", "-a", "**"}, dir.path());
  EXPECT_NE(pngOnly.err.find("6 files passed over"), std::string::npos) << pngOnly.err;

  const test::RunResult named =
      runVesko({"--formats=jpeg,png", "sub/notes.txt", "sub/clip.mp4", "orig.jpg", "sub/copy.png"},
               dir.path());
  EXPECT_EQ(named.status, 0);
  // The lines of the files named, then the group (the two load errors'
  // empty records make a group of their own, as they always have).
  EXPECT_EQ(named.out.rfind("sub\\notes.txt : file load error\nsub\\clip.mp4 : file load error\n"
                            "\"sub\\copy.png\"\n\"orig.jpg\"\n\n",
                            0),
            0u)
      << named.out;
}

TEST(Formats, WithoutTheOptionOtherFormatsAreWhatTheyAlwaysWere) {
  test::TempDir dir;
  writeMixedTree(dir);
  const test::RunResult r = runVesko({"-j", "**"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.find("copy.png"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("\"format\""), std::string::npos) << r.out;
  const test::RunResult c = runVesko({"-c", "orig.jpg", "sub/copy.png", "grey.jpg"}, dir.path());
  EXPECT_EQ(c.out.find(".png"), std::string::npos) << c.out;
}

TEST(Formats, DamagedPngsAreOneLoadErrorEachAndTheRunGoesOn) {
  test::TempDir dir;
  writeOriginals(dir);
  ASSERT_TRUE(test::makeWithTool("/usr/bin/convert {in} PNG24:{out}", dir.file("orig.jpg"),
                                 dir.file("copy.png")));
  const std::vector<uint8_t> png = test::readFile(dir.file("copy.png"));
  test::writeFile(dir.file("cut.png"),
                  std::vector<uint8_t>(png.begin(), png.begin() + png.size() / 3));
  test::writeFile(dir.file("header.png"), std::vector<uint8_t>(png.begin(), png.begin() + 20));
  // IHDR claiming 100000 x 100000, its checksum made anew: refused before
  // anything of that size is allocated.
  std::vector<uint8_t> huge = png;
  for (int k : {16, 20}) huge[k] = 0x00, huge[k + 1] = 0x01, huge[k + 2] = 0x86, huge[k + 3] = 0xA0;
  uint32_t crc = ~0u;
  for (size_t i = 12; i < 29; ++i) {
    crc ^= huge[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  crc = ~crc;
  for (int k = 0; k < 4; ++k) huge[29 + k] = static_cast<uint8_t>(crc >> (24 - 8 * k));
  test::writeFile(dir.file("huge.png"), huge);
  const test::RunResult r =
      runVesko({"--formats=jpeg,png", "cut.png", "header.png", "huge.png", "orig.jpg", "copy.png"},
               dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("cut.png : file load error\nheader.png : file load error\n"
                        "huge.png : file load error\n\"copy.png\"\n\"orig.jpg\"\n\n",
                        0),
            0u)
      << r.out;
  // Each with the reason of its own decoder on standard error.
  EXPECT_NE(r.err.find("PNG: picture too large\n"), std::string::npos) << r.err;
  size_t reasons = 0;
  for (size_t at = r.err.find("PNG: "); at != std::string::npos; at = r.err.find("PNG: ", at + 1))
    ++reasons;
  EXPECT_EQ(reasons, 3u) << r.err;
}

TEST(Formats, NewNamesKeepTheFilesOwnExtension) {
  test::TempDir dir;
  writeOriginals(dir);
  ASSERT_TRUE(test::makeWithTool("/usr/bin/convert {in} PNG24:{out}", dir.file("orig.jpg"),
                                 dir.file("copy.PNG")));
  test::writeFile(dir.file("same.heic"), test::readFile(dir.file("orig.jpg")));
  const test::RunResult batch =
      runVesko({"--formats=all", "-c", "orig.jpg", "copy.PNG", "same.heic"}, dir.path());
  EXPECT_EQ(batch.out,
            "copy\t\"copy.PNG\"\t\"tmp\\img0000101-01-1200x0900.PNG\"\n"
            "copy\t\"orig.jpg\"\t\"tmp\\img0000101-02-1200x0900.jpg\"\n"
            "copy\t\"same.heic\"\t\"tmp\\img0000101-03-1200x0900.heic\"\n")
      << batch.out;
  const test::RunResult script =
      runVesko({"--formats=all", "-C", "orig.jpg", "copy.PNG"}, dir.path());
  EXPECT_NE(script.out.find("cp -- 'copy.PNG' 'tmp/img0000101-01-1200x0900.PNG'\n"),
            std::string::npos)
      << script.out;
  // Without --formats every new name ends in .jpg, as it always has.
  const test::RunResult plain = runVesko({"-c", "orig.jpg", "same.heic"}, dir.path());
  EXPECT_NE(plain.out.find("\"tmp\\img0000101-02-1200x0900.jpg\""), std::string::npos) << plain.out;
  EXPECT_EQ(plain.out.find(".heic\"\n"), std::string::npos) << plain.out;
}

TEST(Formats, JsonLinesNameTheFormatOnlyWithTheOption) {
  test::TempDir dir;
  writeOriginals(dir);
  ASSERT_TRUE(test::makeWithTool("/usr/bin/convert {in} PNG24:{out}", dir.file("orig.jpg"),
                                 dir.file("copy.png")));
  test::writeFile(dir.file("notes.txt"), std::string("text\n"));
  const test::RunResult r =
      runVesko({"--formats=png,jpeg", "-j", "-a", "orig.jpg", "copy.png", "notes.txt"}, dir.path());
  EXPECT_EQ(r.out.rfind("{\"error\":\"file load error\",\"path\":\"notes.txt\"}\n", 0), 0u);
  EXPECT_TRUE(test::sameSubGroup(r.out, "copy.png", "orig.jpg")) << r.out;
  // The field follows "size"; a record without a picture has a null format.
  EXPECT_NE(r.out.find("\"path\":\"copy.png\",\"width\":1200,\"height\":900,\"size\":" +
                       std::to_string(test::readFile(dir.file("copy.png")).size()) +
                       ",\"format\":\"png\"}\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(test::jsonField(test::jsonLineOf(r.out, "orig.jpg"), "format"), "\"jpeg\"");
  EXPECT_NE(r.out.find("\"path\":\"\",\"width\":0,\"height\":0,\"size\":0,\"format\":null}\n"),
            std::string::npos)
      << r.out;
}

TEST(Formats, TheStoreServesEachFormatOnlyToRunsThatReadIt) {
  test::TempDir dir;
  writeOriginals(dir);
  ASSERT_TRUE(test::makeWithTool("/usr/bin/convert {in} PNG24:{out}", dir.file("orig.jpg"),
                                 dir.file("copy.png")));
  test::setFileStamp(dir.file("copy.png"), 1600000000);
  test::setFileStamp(dir.file("orig.jpg"), 1600000000);
  const std::vector<std::string> withPng = {"--formats=jpeg,png", "-j", "orig.jpg", "copy.png"};
  const std::vector<std::string> jpegOnly = {"-j", "orig.jpg", "copy.png"};
  const test::RunResult fresh = runVesko(withPng, dir.path());
  const test::RunResult plain = runVesko(jpegOnly, dir.path());
  ASSERT_TRUE(test::sameSubGroup(fresh.out, "copy.png", "orig.jpg")) << fresh.out;
  std::vector<std::string> a = withPng, b = jpegOnly;
  a.insert(a.begin(), "--db=s.db");
  b.insert(b.begin(), "--db=s.db");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(runVesko(a, dir.path()).out, fresh.out);
    EXPECT_EQ(runVesko(b, dir.path()).out, plain.out);
  }
}

TEST(Formats, TheReviewPageHasThumbnailsOfEveryFormat) {
  test::TempDir dir;
  writeOriginals(dir);
  // A large PNG gets its thumbnail while it loads, a small one when the
  // page is written, from the file read again.
  ASSERT_TRUE(test::makeWithTool("/usr/bin/convert {in} PNG24:{out}", dir.file("orig.jpg"),
                                 dir.file("large.png")));
  ASSERT_TRUE(test::makeWithTool("/usr/bin/convert {in} -resize 400x300 PNG8:{out}",
                                 dir.file("orig.jpg"), dir.file("small.png")));
  ASSERT_GT(test::readFile(dir.file("large.png")).size(), 64u << 10);
  ASSERT_LT(test::readFile(dir.file("small.png")).size(), 64u << 10);
  const test::RunResult r = runVesko(
      {"--formats=jpeg,png", "--html=page", "orig.jpg", "large.png", "small.png"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* name : {"000001.jpg", "000002.jpg", "000003.jpg"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> thumbnail = test::readFile(dir.file(std::string("page/t/") + name));
    ASSERT_GT(thumbnail.size(), 2u);
    EXPECT_EQ(thumbnail[0], 0xFF);
    EXPECT_EQ(thumbnail[1], 0xD8);
  }
}

// The size a baseline or progressive JPEG's frame header gives, 0 x 0 when
// there is none.
void jpegFrameSize(const std::vector<uint8_t>& jpeg, int& width, int& height) {
  width = height = 0;
  for (size_t at = 2; at + 9 < jpeg.size();) {
    if (jpeg[at] != 0xFF) return;
    const uint8_t marker = jpeg[at + 1];
    const size_t length = size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
    if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
      height = jpeg[at + 5] << 8 | jpeg[at + 6];
      width = jpeg[at + 7] << 8 | jpeg[at + 8];
      return;
    }
    at += 2 + length;
  }
}

TEST(Formats, TheReviewPageHasALargerPreviewOfAFormatBrowsersCannotShow) {
  test::TempDir dir;
  test::writeFile(dir.file("orig.jpg"), test::encodeJpeg(test::scene(2000, 1500, 7), 92));
  ASSERT_TRUE(test::makeWithTool("/usr/bin/convert {in} TIFF:{out}", dir.file("orig.jpg"),
                                 dir.file("copy.tif")));
  ASSERT_TRUE(test::makeWithTool("/usr/bin/convert {in} -resize 400x300 TIFF:{out}",
                                 dir.file("orig.jpg"), dir.file("small.tif")));
  // A thumbnail too small for the preview: the whole picture is decoded.
  ASSERT_TRUE(test::makeWithTool("heif-enc -q 90 -t 320 {in} -o {out}", dir.file("orig.jpg"),
                                 dir.file("copy.heic")));
  const test::RunResult r =
      runVesko({"--formats=jpeg,tiff,heif", "--html=page", "orig.jpg", "copy.tif", "small.tif",
                "copy.heic"},
               dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  // The JPEG shows in a browser as it is: the TIFF and HEIF files alone get
  // a preview, the large ones brought to 1600 px, the small one at its size.
  std::vector<std::pair<int, int>> sizes;
  for (const auto& entry : std::filesystem::directory_iterator(dir.file("page/p"))) {
    const std::vector<uint8_t> preview = test::readFile(entry.path().string());
    ASSERT_GT(preview.size(), 2u);
    EXPECT_EQ(preview[0], 0xFF);
    EXPECT_EQ(preview[1], 0xD8);
    int width = 0, height = 0;
    jpegFrameSize(preview, width, height);
    sizes.push_back({width, height});
  }
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{400, 300}, {1600, 1200}, {1600, 1200}}));
  const std::vector<uint8_t> marker = test::readFile(dir.file(std::string("page/") + kReportMarker));
  EXPECT_NE(std::string(marker.begin(), marker.end()).find("p/"), std::string::npos);
  // A report without them takes the folder again and leaves no preview.
  const test::RunResult again = runVesko({"--html=page", "orig.jpg"}, dir.path());
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("page/p")));
  EXPECT_EQ(runVesko({"--html=page", "orig.jpg"}, dir.path()).status, 0);
}

}  // namespace
}  // namespace vesko
