#pragma once
// Picture operations on packed pixels: reducing a picture to fit a size,
// turning it upright by its EXIF orientation, and encoding it as a baseline
// JPEG. Pure but for the encoder's use of libjpeg, which touches nothing
// shared: calls may run at once on different threads.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vesko {

// Packed pixels, rows top to bottom: 3 bytes (R, G, B) or 1 (grey) a pixel.
struct SmallPicture {
  int width = 0;
  int height = 0;
  int channels = 3;
  std::vector<uint8_t> pixels;
};

// The picture reduced by area averaging so that its longer side is at most
// `maxSide` (the shorter one at least 1); a picture within the bound comes
// back as it is. Pure.
SmallPicture reducedToFit(const SmallPicture& picture, int maxSide);
// The same over rows `rowStride` bytes apart, read in place.
SmallPicture reducedToFit(const uint8_t* pixels, int width, int height, int channels,
                          size_t rowStride, int maxSide);

// The picture as it is meant to be seen when its EXIF orientation is
// `orientation` (1 to 8; anything else counts as 1): 2 mirrored left to
// right, 3 turned half round, 4 mirrored top to bottom, 5 transposed, 6
// turned a quarter clockwise, 7 transposed the other way, 8 a quarter
// anticlockwise. Pure.
SmallPicture turnedUpright(const SmallPicture& picture, int orientation);

// Encodes packed pixels (3 channels RGB or 1 grey) as a baseline JPEG of
// `quality` with libjpeg's compressor at its default settings, into `jpeg`.
// False, with `jpeg` emptied, when libjpeg fails or the picture is empty.
bool encodeSmallJpeg(const SmallPicture& picture, int quality, std::vector<uint8_t>& jpeg);

}  // namespace vesko
