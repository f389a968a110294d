#pragma once
// What the tool knows of a picture's file beyond its signature: the facts a
// user looks at when choosing the copy to keep. Plain data; each field has
// a value that means "unknown", and the JSON form leaves such fields out.
#include <cstdint>
#include <string>

namespace vesko {

// The colour model the file stores its pixels in (for a JPEG, libjpeg's
// jpeg_color_space).
enum class ColourModel : uint8_t { unknown = 0, ycbcr, rgb, grey, cmyk, ycck };

// "ycbcr", "rgb", "grey", "cmyk", "ycck"; "" for unknown.
const char* colourModelName(ColourModel model);

// A yes/no fact that may not be known.
enum class Tristate : uint8_t { unknown = 0, no, yes };

struct PictureFacts {
  ColourModel colour = ColourModel::unknown;
  // The JPEG quality (1 to 100) whose IJG-scaled tables come nearest to the
  // file's quantization tables; 0 when unknown (another format, no tables).
  uint8_t quality = 0;
  Tristate progressive = Tristate::unknown;
  // libjpeg reported corrupt data, the file ends early, or only part of it
  // decoded.
  Tristate damaged = Tristate::unknown;
  // The file was decoded and encoded again (facts/recompression.h); known
  // only for the pictures the check was run for.
  Tristate recompressed = Tristate::unknown;
  // EXIF: the orientation tag (1 to 8, 0 absent); the date taken as
  // "YYYY-MM-DDTHH:MM:SS", then ".fraction" from SubSecTimeOriginal and
  // "+hh:mm" from OffsetTimeOriginal when present ("" absent); camera make
  // and model with trailing blanks and NULs cut ("" absent).
  uint8_t orientation = 0;
  std::string taken;
  std::string make;
  std::string model;
  // What a format other than JPEG tells of its colours (PNG's colour type
  // as "grey", "grey+alpha", "rgb", "rgba", "palette"); "" unknown.
  std::string formatColour;
  // From the file system when the output begins, never stored: the name is
  // a symbolic link (and the link's text), and the file's hard-link count
  // (0 unknown).
  Tristate link = Tristate::unknown;
  std::string linkTarget;
  uint32_t hardLinks = 0;
};

}  // namespace vesko
