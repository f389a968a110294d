// The WebP, TIFF and AVIF decoders on many threads at once: each thread's
// pictures are those of a decode alone, and every damaged file fails with
// its own message.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "formats/avif_decoder.h"
#include "formats/tiff_decoder.h"
#include "formats/tool_fixtures.h"
#include "formats/webp_decoder.h"

namespace vesko {
namespace {

using test::quoted;
using Decoder = bool (*)(const uint8_t*, size_t, const FormatRequest&, FormatPicture&);

// The reference pictures come from decodes made before the first thread starts, so what the
// threads produce is compared with single-threaded results of the same bytes.
TEST(FormatDecoders, ManyThreadsAtOnce) {
  test::TempDir dir;
  test::writePnm(dir.file("source.ppm"), test::scene(160, 120, 41));
  const std::string ppm = quoted(dir.file("source.ppm"));
  const std::string png = dir.file("source.png"), webp = dir.file("source.webp"),
                    tiff = dir.file("source.tif"), avif = dir.file("source.avif");
  ASSERT_EQ(test::runTool(test::kConvert, ppm + " " + quoted(png), png), "");
  ASSERT_EQ(test::runTool(test::kCwebp, "-q 80 " + ppm + " -o " + quoted(webp), webp), "");
  ASSERT_EQ(test::runTool(test::kConvert, ppm + " -compress LZW " + quoted(tiff), tiff), "");
  // avifenc reads the PNG that the first command wrote, so the convert step has to come before
  // this one.
  ASSERT_EQ(test::runTool(test::kAvifenc, "-s 8 " + quoted(png) + " " + quoted(avif), avif), "");
  struct Format {
    Decoder decode;
    std::vector<uint8_t> whole, cut;
    FormatPicture alone;
  };
  std::vector<Format> formats;
  for (const auto& [decode, path] : {std::pair<Decoder, std::string>{decodeWebp, webp},
                                     {decodeTiff, tiff}, {decodeAvif, avif}}) {
    Format format{decode, test::readFile(path), {}, {}};
    // The damaged copy keeps the first two thirds of the file; a file of 1000 bytes is cut to 666.
    format.cut.assign(format.whole.begin(), format.whole.begin() + format.whole.size() * 2 / 3);
    ASSERT_TRUE(decode(format.whole.data(), format.whole.size(), FormatRequest{}, format.alone))
        << path << ": " << format.alone.error;
    formats.push_back(std::move(format));
  }
  // Eight threads add to this count, hence the atomic; it is read after they have ended.
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&formats, &mismatches, t] {
      for (int round = 0; round < 12; ++round) {
        // Thread 4 starts at index 1, TIFF, then takes AVIF and WebP; twelve rounds give a thread
        // four turns at each format.
        const Format& format = formats[(t + round) % formats.size()];
        FormatPicture picture;
        if (!format.decode(format.whole.data(), format.whole.size(), FormatRequest{}, picture) ||
            picture.pixels != format.alone.pixels || picture.width != format.alone.width)
          ++mismatches;
        FormatPicture damaged;
        // Both a cut file that decodes and a refusal without a message count as mismatches.
        if (format.decode(format.cut.data(), format.cut.size(), FormatRequest{}, damaged) ||
            damaged.error.empty())
          ++mismatches;
      }
    });
  // The threads hold references to formats and mismatches, so they must end before those go out of
  // scope.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace vesko
