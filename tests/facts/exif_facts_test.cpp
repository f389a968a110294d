// The EXIF reader on blocks built here: both byte orders, values in the
// entry and at offsets, dates in every form, and blocks cut or pointing
// outside themselves.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "facts/exif_facts.h"
#include "support/exif_block.h"

namespace vesko {
namespace {

using test::Tag;
using test::TiffBuilder;

// JPEG bytes: the start marker, an APP0, the block in an APP1 "Exif"
// segment, then a scan marker (the reader stops there).
std::vector<uint8_t> inJpeg(const std::vector<uint8_t>& tiff) {
  // The length counts its own two bytes and the six of "Exif" with its two NULs, but not the
  // marker: a 100-byte block gives 108. It is stored high byte first in two bytes, so a block may
  // have at most 65527 bytes.
  const size_t length = 2 + 6 + tiff.size();
  const uint8_t head[] = {0xFF, 0xD8, 0xFF, 0xE0, 0,   4,   0,   0,   0xFF,
                          0xE1, uint8_t(length >> 8), uint8_t(length), 'E', 'x', 'i', 'f', 0, 0};
  const uint8_t tail[] = {0xFF, 0xDA, 0, 2, 0xFF, 0xD9};
  // Byte by byte: GCC 12 warns wrongly of a vector insert after a short
  // first part here.
  std::vector<uint8_t> out;
  out.reserve(sizeof head + tiff.size() + sizeof tail);
  for (const uint8_t b : head) out.push_back(b);
  for (const uint8_t b : tiff) out.push_back(b);
  for (const uint8_t b : tail) out.push_back(b);
  return out;
}

// Keeps the first `size` bytes. A size beyond the end would pad with zeros instead of cutting, so
// callers pass one inside the block.
std::vector<uint8_t> cut(std::vector<uint8_t> bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

// The cases expect the model without its trailing spaces. The orientation, 6, is given as a number
// in the third member.
const std::vector<Tag> kCamera = {{0x010F, "Canon"}, {0x0110, "EOS 5D   "}, {0x0112, "", 6}};
// Date, fraction and offset are separate tags, which the reader joins to
// 2019-07-04T13:45:10.27+02:00.
const std::vector<Tag> kDate = {
    {0x9003, "2019:07:04 13:45:10"}, {0x9291, "27"}, {0x9011, "+02:00"}};

TEST(ExifFacts, ReaderTakesWhatTheBlockHoldsAndNothingOutsideIt) {
  TiffBuilder littleBuilder(false);
  const std::vector<uint8_t> little = littleBuilder.build(kCamera, kDate);
  // One of the cuts below ends 2 + 12 bytes after this position, so it keeps the directory's entry
  // count and a single entry.
  const size_t exifDirectory = littleBuilder.exifAt();
  const std::vector<uint8_t> big = TiffBuilder(true).build(kCamera, kDate);
  std::vector<uint8_t> makeOutside = TiffBuilder(false).build({{0x010F, "Canon"}, {0x0110, "X"}}, {});
  // Index 18 is 8 bytes of header, 2 of entry count and 8 into the first entry, past its tag, type
  // and value count. The make with its NUL takes 6 bytes, more than the 4 an entry holds, so an
  // offset stands there; the model "X" fits in its entry and is still read.
  makeOutside[8 + 2 + 8] = 0xF0;  // the Make value's offset, far past the end
  // The Exif IFD pointer names the first directory again.
  TiffBuilder loopBuilder(false);
  std::vector<uint8_t> exifLoop = loopBuilder.build({{0x010F, "Nikon"}}, {{0x9003, "2001:02:03 04:05:06"}});
  // Index 30 is the value field of the second entry, behind the 12 bytes of the make's. The bytes
  // 8, 0, 0, 0 are the little-endian offset 8, where the first directory starts. The make must
  // survive this and the date is no longer reached.
  exifLoop[8 + 2 + 12 + 8] = 8;
  for (int i = 1; i < 4; ++i) exifLoop[8 + 2 + 12 + 8 + size_t(i)] = 0;
  std::vector<uint8_t> manyEntries = TiffBuilder(false).build(kCamera, {});
  manyEntries[8] = 0xFF;  // claims 255 entries where 3 are

  // An orientation of 0 and empty strings mean that the reader found no usable value.
  struct Case {
    const char* what;
    std::vector<uint8_t> jpeg;
    int orientation;
    const char* taken;
    const char* make;
    const char* model;
  } cases[] = {
      {"little-endian, every tag", inJpeg(little), 6, "2019-07-04T13:45:10.27+02:00", "Canon", "EOS 5D"},
      {"big-endian, every tag", inJpeg(big), 6, "2019-07-04T13:45:10.27+02:00", "Canon", "EOS 5D"},
      {"a date alone",
       inJpeg(TiffBuilder(true).build({{0x0112, "", 1}}, {{0x9003, "2001:02:03 04:05:06"}})), 1,
       "2001-02-03T04:05:06", "", ""},
      {"an unset date, a short make in the entry",
       inJpeg(TiffBuilder(false).build({{0x010F, "HP"}}, {{0x9003, "0000:00:00 00:00:00"}})), 0, "", "HP", ""},
      {"a month 13", inJpeg(TiffBuilder(false).build({}, {{0x9003, "2019:13:04 13:45:10"}, {0x9291, "5"}})), 0,
       "", "", ""},
      {"an orientation outside 1..8", inJpeg(TiffBuilder(false).build({{0x0112, "", 9}}, {})), 0, "", "", ""},
      {"a value's offset past the end", inJpeg(makeOutside), 0, "", "", "X"},
      {"an Exif IFD that is the first directory", inJpeg(exifLoop), 0, "", "Nikon", ""},
      {"a directory claiming more entries than it holds", inJpeg(manyEntries), 6, "", "Canon", "EOS 5D"},
      {"cut inside the Exif directory", inJpeg(cut(little, exifDirectory + 2 + 12)), 6, "", "Canon", "EOS 5D"},
      {"cut inside the first directory", inJpeg(cut(little, 8 + 2 + 12 + 6)), 0, "", "", ""},
      {"no TIFF header", inJpeg({'I', 'I', 43, 0, 8, 0, 0, 0}), 0, "", "", ""},
      {"no Exif segment", {0xFF, 0xD8, 0xFF, 0xDA, 0, 2, 0xFF, 0xD9}, 0, "", "", ""},
      {"not a JPEG", little, 0, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PictureFacts facts;
    readJpegExif(c.jpeg.data(), c.jpeg.size(), facts);
    EXPECT_EQ(facts.orientation, c.orientation);
    EXPECT_EQ(facts.taken, c.taken);
    EXPECT_EQ(facts.make, c.make);
    EXPECT_EQ(facts.model, c.model);
    // Every shorter file, cut anywhere, reads without a fault and gives
    // either a fact of the whole or nothing for it.
    for (size_t size = 0; size < c.jpeg.size(); ++size) {
      // A vector of exactly the cut size leaves the missing bytes outside the allocation, where a
      // memory checker can notice a read of them. At size 0 data() may be null.
      std::vector<uint8_t> shorter(c.jpeg.begin(), c.jpeg.begin() + static_cast<std::ptrdiff_t>(size));
      PictureFacts part;
      readJpegExif(shorter.data(), shorter.size(), part);
      EXPECT_TRUE(part.make.empty() || part.make == facts.make) << size;
      // The whole string is compared, so a date that lost only its fraction or offset to the cut
      // fails here.
      EXPECT_TRUE(part.taken.empty() || part.taken == facts.taken) << size;
    }
    // Unlike the facts, which keep 0 for an unknown orientation, this function answers 1, so
    // callers get a value in 1..8 for these files.
    EXPECT_EQ(exifOrientation(c.jpeg.data(), c.jpeg.size()), c.orientation == 0 ? 1 : c.orientation);
  }
}

// A malformed fraction or offset is dropped and the date kept, while a malformed date gives an
// empty string whatever the other two hold. Second 60 is accepted, hour 24 is not.
TEST(ExifFacts, DatesTakeTheirFractionAndOffsetOnlyWhenWellFormed) {
  struct Case {
    const char* date;
    const char* subSeconds;
    const char* offset;
    const char* taken;
  } cases[] = {
      {"2020:02:29 23:59:60", "", "", "2020-02-29T23:59:60"},
      {"2020:02:29 23:59:59  ", "123  ", "-05:30", "2020-02-29T23:59:59.123-05:30"},
      {"2020:02:29 23:59:59", "1a", "+1:00", "2020-02-29T23:59:59"},
      {"2020:02:29 23:59:59", "", "   :  ", "2020-02-29T23:59:59"},
      {"2020-02-29 23:59:59", "", "", ""},
      {"2020:02:29T23:59:59", "", "", ""},
      {"2020:02:29 24:00:00", "", "", ""},
      {"2020:02:29 23:59", "", "", ""},
      {"    :  :     :  :  ", "", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(exifTakenTime(c.date, c.subSeconds, c.offset), c.taken) << c.date;
  // The explicit length of 24 (19 of date, the NUL, 4 of junk) keeps the NUL inside the view; a
  // plain literal would end before it and test nothing new.
  EXPECT_EQ(exifTakenTime(std::string_view("2020:02:29 23:59:59\0junk", 24), "", ""), "2020-02-29T23:59:59");
}

TEST(ExifFacts, UtcTimesOfCameraRaws) {
  EXPECT_EQ(utcTakenTime(0), "");
  EXPECT_EQ(utcTakenTime(-5), "");
  EXPECT_EQ(utcTakenTime(1562247910), "2019-07-04T13:45:10");
  EXPECT_EQ(utcTakenTime(951782400), "2000-02-29T00:00:00");
  // This is above 2147483647, so the seconds must not pass through a signed 32-bit integer.
  EXPECT_EQ(utcTakenTime(4102444799), "2099-12-31T23:59:59");
}

TEST(ExifFacts, PayloadsOfOtherContainers) {
  const std::vector<uint8_t> tiff = TiffBuilder(true).build(kCamera, kDate);
  // Offsets in the block count from its TIFF header, so the reader has to step over these six
  // bytes before following them.
  std::vector<uint8_t> withHeader = {'E', 'x', 'i', 'f', 0, 0};
  withHeader.insert(withHeader.end(), tiff.begin(), tiff.end());
  for (const std::vector<uint8_t>& payload : {tiff, withHeader}) {
    PictureFacts facts;
    readExifPayload(payload.data(), payload.size(), facts);
    EXPECT_EQ(facts.make, "Canon");
    EXPECT_EQ(facts.taken, "2019-07-04T13:45:10.27+02:00");
  }
}

}  // namespace
}  // namespace vesko
