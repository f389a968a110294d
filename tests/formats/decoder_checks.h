#pragma once
// Checks every picture decoder's tests make alike: a refused file is
// refused without a word on the program's streams, and a file decodes to
// the same picture on many threads at once as alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "formats/format_picture.h"
#include "formats/tool_fixtures.h"

namespace vesko::test {

// A decoder of one format (formats/<fmt>_decoder.h).
using Decoder = bool (*)(const uint8_t*, size_t, const FormatRequest&, FormatPicture&);

// Decodes the bytes with a counted reserve that grants or refuses and
// expects nothing printed on standard output or error, a false result
// (unless `mayDecode`), and an error exactly when no pixels came. Returns
// the number of reserve calls, for the caller to check.
inline uint64_t expectRefusedQuietly(Decoder decode, const std::vector<uint8_t>& bytes,
                                     bool grant, bool mayDecode = false) {
  CountedRequest counted;
  counted.grant = grant;
  FormatPicture picture;
  // The library says nothing on the program's own streams.
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  const bool decoded = decode(bytes.data(), bytes.size(), counted.request(), picture);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  if (!mayDecode) {
    EXPECT_FALSE(decoded);
  }
  EXPECT_EQ(picture.error.empty(), decoded);
  EXPECT_EQ(picture.pixels.empty(), !decoded);
  return counted.calls;
}

// Decodes the file alone, then on 8 threads at once, and expects every
// thread's picture to be the one of the decode alone.
inline void expectAlikeOnManyThreads(Decoder decode, const std::vector<uint8_t>& file,
                                     const FormatRequest& request) {
  FormatPicture alone;
  ASSERT_TRUE(decode(file.data(), file.size(), request, alone)) << alone.error;
  std::vector<FormatPicture> got(8);
  std::vector<std::thread> threads;
  for (FormatPicture& each : got) {
    threads.emplace_back([&] { decode(file.data(), file.size(), request, each); });
  }
  for (std::thread& t : threads) t.join();
  for (const FormatPicture& each : got) {
    EXPECT_EQ(each.width, alone.width);
    EXPECT_EQ(each.pixels, alone.pixels);
  }
}

}  // namespace vesko::test
