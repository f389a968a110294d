#pragma once
// HEIF files made at test time through libheif's own encoder, for what
// heif-enc cannot write: a rotation the file carries, a thumbnail of
// another shape than the picture.
#include <libheif/heif.h>

#include <cstdint>
#include <vector>

#include "support/test_support.h"

namespace vesko::test {

// libheif's file of the picture `stored`, kept turned as `orientation`
// says (the irot/imir the file carries undo it), with a thumbnail scaled
// from `thumbnail` to fit thumbSide when that is not null. A stored
// fixture (support/fixture_cache.h): the Windows build, whose libheif has
// no encoder, takes it from the folder of stored fixtures. A failure is a
// test failure; the bytes are then empty.
std::vector<uint8_t> heifApi(const Bitmap& stored, heif_orientation orientation,
                             const Bitmap* thumbnail, int thumbSide);

// The picture in the middle of a black w x h frame, its proportions kept
// (the letterboxed thumbnails some cameras write).
Bitmap letterboxed(const Bitmap& picture, int w, int h);

}  // namespace vesko::test
