#pragma once
#include <cstddef>
#include <cstdint>

namespace vesko {

// The largest frame an AV1 stream may decode to, as its sequence headers
// declare it (max_frame_width_minus_1 + 1 by max_frame_height_minus_1 + 1),
// read before any decoding so that a stream claiming more than its
// container says can be refused. `data` holds whole OBUs one after another
// (an AVIF item's data); the walk stops at the first OBU that does not
// parse. False when no sequence header was found; else the largest width
// and height over the headers found.
bool av1MaxFrameSize(const uint8_t* data, size_t size, uint32_t& width, uint32_t& height);

}  // namespace vesko
