#pragma once
#include <cstdint>
#include <string>

#include "image/pixel_image.h"
#include "image/ref_handle.h"

namespace vesko {

// One loaded picture: lives from its decoding until its signature is built.
struct ImageFile {
  int32_t refCount = 0;
  std::string path;      // exactly as the expanded argument gave it
  PixelImage bitmap;     // possibly reduced in scale
  int32_t jpegWidth = 0;   // size stored in the JPEG header, before scaling
  int32_t jpegHeight = 0;
};

using ImageFileHandle = RefHandle<ImageFile>;

}  // namespace vesko
