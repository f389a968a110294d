// What the decoders of the formats other than JPEG tell of a file: PNG's
// colour type, TIFF's photometric kind and EXIF, the EXIF of HEIF and AVIF
// files, a DNG's camera. The files come from Debian's tools (stored
// fixtures on Windows) and the DNG writer of the test support.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formats/decode_picture.h"
#include "formats/format_list.h"
#include "formats/tool_fixtures.h"
#include "support/dng_writer.h"
#include "support/exif_block.h"

namespace vesko {
namespace {

using test::quoted;

// Each row has a tool write a file, decodes it from memory and compares the facts told with the
// row. The rows share one temporary folder, and a later row may read what an earlier one wrote.
TEST(FormatFacts, EachFormatTellsWhatItHolds) {
  test::TempDir dir;
  const test::Bitmap source = test::scene(320, 240, 4);
  // The camera and date set here reappear in the AVIF and HEIF rows: 2021:05:06 07:08:09 is
  // expected back as 2021-05-06T07:08:09.
  const std::vector<uint8_t> tiff = test::TiffBuilder(false).build(
      {{0x010F, "Vesko"}, {0x0110, "Model T"}}, {{0x9003, "2021:05:06 07:08:09"}});
  test::writePnm(dir.file("source.ppm"), source);
  test::writePnm(dir.file("grey.pgm"), test::greyOf(source));
  const std::string exifJpeg = dir.file("exif.jpg");
  test::writeFile(exifJpeg, test::withExifSegment(test::encodeJpeg(source, 90), tiff));
  // Six bytes go before the TIFF block: the letters Exif, copied below, and two zeros left from
  // the vector's initialisation.
  std::vector<uint8_t> payload(6 + tiff.size());
  std::copy(tiff.begin(), tiff.end(), payload.begin() + 6);
  std::copy_n("Exif", 4, payload.begin());
  const std::string exifPayload = dir.file("exif.bin");
  test::writeFile(exifPayload, payload);
  const std::string rgb = quoted(dir.file("source.ppm"));
  const std::string grey = quoted(dir.file("grey.pgm"));

  // The order of the rows matters: the AVIF row encodes c.png, which the "PNG rgb" row writes.
  struct Case {
    const char* name;
    std::string tool;
    std::string arguments;  // before the output
    const char* output;     // the file's name, which gives its format
    ColourModel colour;
    const char* formatColour;
    const char* make;
    const char* taken;
  } cases[] = {
      {"PNG grey", test::kConvert, grey + " -define png:color-type=0", "g.png", ColourModel::grey, "grey", "", ""},
      {"PNG grey+alpha", test::kConvert, grey + " -alpha set -define png:color-type=4", "ga.png", ColourModel::grey,
       "grey+alpha", "", ""},
      {"PNG rgb", test::kConvert, rgb + " -define png:color-type=2", "c.png", ColourModel::rgb, "rgb", "", ""},
      {"PNG rgba", test::kConvert, rgb + " -alpha set -define png:color-type=6", "ca.png", ColourModel::rgb, "rgba",
       "", ""},
      {"PNG palette", test::kConvert, rgb + " -colors 64 -define png:color-type=3", "p.png", ColourModel::rgb,
       "palette", "", ""},
      {"TIFF rgb", test::kConvert, rgb + " -compress LZW", "c.tif", ColourModel::rgb, "", "", ""},
      {"TIFF grey", test::kConvert, grey + " -compress LZW", "g.tif", ColourModel::grey, "", "", ""},
      {"TIFF CMYK", test::kConvert, rgb + " -colorspace CMYK", "k.tif", ColourModel::cmyk, "", "", ""},
      {"WebP", test::kCwebp, "-quiet " + rgb + " -o", "w.webp", ColourModel::rgb, "", "", ""},
      {"AVIF with EXIF", test::kAvifenc, "--exif " + quoted(exifPayload) + " " + quoted(dir.file("c.png")),
       "e.avif", ColourModel::unknown, "", "Vesko", "2021-05-06T07:08:09"},
      {"HEIF from a JPEG with EXIF", test::kHeifEnc, "-o", "e.heic", ColourModel::unknown, "", "Vesko",
       "2021-05-06T07:08:09"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = dir.file(c.output);
    std::string arguments = c.arguments;
    arguments.append(" ").append(quoted(out));
    // heif-enc's row ends in -o, so the output follows at once and the input JPEG comes last; in
    // the other rows the input is already among the arguments.
    if (c.tool == test::kHeifEnc) arguments.append(" ").append(quoted(exifJpeg));
    // A tool's failure ends the whole test, so no later row runs on a picture that was not made.
    ASSERT_EQ(test::runTool(c.tool, arguments, out), "");
    const std::vector<uint8_t> bytes = test::readFile(out);
    PictureFormat format = PictureFormat::none;
    const DecodeOutcome outcome =
        decodePicture(out.c_str(), bytes.data(), bytes.size(), true, kAllFormats, format);
    ASSERT_TRUE(outcome.image) << outcome.messages;
    const PictureFacts& facts = outcome.facts;
    // Making one side a std::string compares the names by their text, and a failure prints the
    // names.
    EXPECT_EQ(colourModelName(facts.colour), std::string(colourModelName(c.colour)));
    EXPECT_EQ(facts.formatColour, c.formatColour);
    EXPECT_EQ(facts.make, c.make);
    EXPECT_EQ(facts.taken, c.taken);
    // Zero is expected in every row, even for the HEIF made from a JPEG of quality 90.
    EXPECT_EQ(facts.quality, 0);
  }
}

// A small RGB TIFF written by libtiff with a camera in its first directory
// and the date taken in its Exif directory.
bool writeTiffWithExif(const std::string& path, const test::Bitmap& rgb) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return false;
  // Sets the tags of the current directory. libtiff needs the size and sample layout before the
  // first scanline is written.
  const auto picture = [&] {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(rgb.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(rgb.height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // With as many rows per strip as the picture has, all pixels lie in a single strip.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(rgb.height));
    TIFFSetField(tif, TIFFTAG_MAKE, "Vesko");
    TIFFSetField(tif, TIFFTAG_MODEL, "Model T");
  };
  picture();
  bool ok = true;
  // Rows are packed RGB, so row y starts at y * width * 3: for a width of 64, row 2 starts at byte
  // 384. The loop stops at the first row that fails.
  for (int y = 0; y < rgb.height && ok; ++y)
    ok = TIFFWriteScanline(tif, const_cast<uint8_t*>(&rgb.pixels[size_t(y) * rgb.width * 3]), uint32_t(y)) == 1;
  // Writing the directory finishes the picture's own one, so that the Exif directory can be
  // started as a separate one.
  ok = ok && TIFFWriteDirectory(tif);
  uint64_t exifOffset = 0;
  // TIFFCreateEXIFDirectory returns 0 on success, unlike the calls chained after it, which return
  // non-zero. The last of them stores the new directory's file offset in exifOffset.
  ok = ok && TIFFCreateEXIFDirectory(tif) == 0 &&
       TIFFSetField(tif, EXIFTAG_DATETIMEORIGINAL, "2021:05:06 07:08:09") &&
       TIFFWriteCustomDirectory(tif, &exifOffset);
  // The offset is known only once the Exif directory is written, so the first directory is made
  // current again, given the pointer and rewritten. Without this step a reader would find no way
  // from the picture to its date.
  ok = ok && TIFFSetDirectory(tif, 0) && TIFFSetField(tif, TIFFTAG_EXIFIFD, exifOffset) && TIFFRewriteDirectory(tif);
  // Reached after a failed step too, since the && chain skips the remaining steps without
  // returning.
  TIFFClose(tif);
  return ok;
}

TEST(FormatFacts, ATiffTellsItsCameraAndDate) {
  test::TempDir dir;
  const std::string path = dir.file("e.tif");
  ASSERT_TRUE(writeTiffWithExif(path, test::scene(64, 48, 3)));
  const std::vector<uint8_t> bytes = test::readFile(path);
  PictureFormat format = PictureFormat::none;
  // The decoder gets the bytes in memory and a bare file name, not the path in the temporary
  // folder.
  const DecodeOutcome outcome = decodePicture("e.tif", bytes.data(), bytes.size(), true, kAllFormats, format);
  ASSERT_TRUE(outcome.image) << outcome.messages;
  EXPECT_EQ(outcome.facts.colour, ColourModel::rgb);
  EXPECT_EQ(outcome.facts.make, "Vesko");
  EXPECT_EQ(outcome.facts.model, "Model T");
  EXPECT_EQ(outcome.facts.taken, "2021-05-06T07:08:09");
}

TEST(FormatFacts, ACameraRawTellsItsCameraNotItsPreviewsQuality) {
  // The same expectations hold without and with a preview, so a preview must change neither the
  // camera nor the quality of 0.
  for (const bool withPreview : {false, true}) {
    const std::vector<uint8_t> dng = test::makeDng(test::scene(320, 240, 6), withPreview);
    PictureFormat format = PictureFormat::none;
    const DecodeOutcome outcome = decodePicture("x.dng", dng.data(), dng.size(), true, kAllFormats, format);
    ASSERT_TRUE(outcome.image) << outcome.messages;
    EXPECT_EQ(outcome.facts.quality, 0);
    EXPECT_EQ(outcome.facts.make, "Vesko") << withPreview;
    EXPECT_EQ(outcome.facts.model, "Test Sensor") << withPreview;
    // The date taken is expected to be an empty string here, in contrast to the TIFF above.
    EXPECT_EQ(outcome.facts.taken, "");
  }
}

}  // namespace
}  // namespace vesko
