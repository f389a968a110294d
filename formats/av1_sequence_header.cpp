/*
 * Walks a run of AV1 OBUs by their headers and lengths, decoding no frame, to find the largest
 * frame size declared. av1MaxFrameSize steps from one OBU to the next and hands the payload of a
 * sequence header to readSequenceHeader. That reads the fields through a BitReader strictly in
 * stream order, because optional fields before the size leave it no fixed position.
 */
#include "formats/av1_sequence_header.h"

#include <algorithm>

namespace vesko {
namespace {

constexpr unsigned kSequenceHeader = 1;  // obu_type of a sequence header

// Reads bits most significant first; reading past the end sets `over` and
// gives zeros.
struct BitReader {
  const uint8_t* data;
  size_t size;
  size_t bit = 0;
  // Once set it stays set, so a run of fields can be read first and tested once at the end.
  bool over = false;

  uint32_t read(unsigned count) {
    uint32_t value = 0;
    for (unsigned i = 0; i < count; ++i) {
      unsigned b = 0;
      if (bit / 8 < size)
        b = (data[bit / 8] >> (7 - bit % 8)) & 1u;
      else
        over = true;
      ++bit;
      value = (value << 1) | b;
    }
    return value;
  }

  // uvlc(): leading zeros, a one, then as many bits.
  void skipUvlc() {
    // The test of `over` ends the loop on exhausted data, where read would give zeros forever.
    unsigned zeros = 0;
    while (!over && read(1) == 0) ++zeros;
    if (zeros < 32) read(zeros);
  }
};

// The sequence header OBU's payload, up to the maximum frame size.
bool readSequenceHeader(const uint8_t* payload, size_t size, uint32_t& width, uint32_t& height) {
  BitReader bits{payload, size};
  bits.read(3);  // seq_profile
  bits.read(1);  // still_picture
  const bool reduced = bits.read(1);
  if (reduced) {
    bits.read(5);  // seq_level_idx[0]
  } else {
    bool decoderModel = false;
    unsigned bufferDelayLength = 0;
    if (bits.read(1)) {  // timing_info_present_flag
      bits.read(32);     // num_units_in_display_tick
      bits.read(32);     // time_scale
      if (bits.read(1)) bits.skipUvlc();  // equal_picture_interval
      decoderModel = bits.read(1);
      if (decoderModel) {
        // 1 to 32 bits, which still fits the 32-bit value read returns.
        bufferDelayLength = bits.read(5) + 1;
        bits.read(32);  // num_units_in_decoding_tick
        bits.read(5);   // buffer_removal_time_length_minus_1
        bits.read(5);   // frame_presentation_time_length_minus_1
      }
    }
    const bool displayDelay = bits.read(1);
    const unsigned points = bits.read(5) + 1;
    for (unsigned i = 0; i < points && !bits.over; ++i) {
      bits.read(12);                   // operating_point_idc
      if (bits.read(5) > 7) bits.read(1);  // seq_level_idx, seq_tier
      if (decoderModel && bits.read(1)) {
        bits.read(bufferDelayLength);  // decoder_buffer_delay
        bits.read(bufferDelayLength);  // encoder_buffer_delay
        bits.read(1);                  // low_delay_mode_flag
      }
      if (displayDelay && bits.read(1)) bits.read(4);
    }
  }
  // The stream first gives the length of each size field: 4 bits hold 0 to 15, so the fields take
  // 1 to 16 bits and a side is at most 65536. A stored 1919 means 1920.
  const unsigned widthBits = bits.read(4) + 1;
  const unsigned heightBits = bits.read(4) + 1;
  const uint64_t w = uint64_t(bits.read(widthBits)) + 1;
  const uint64_t h = uint64_t(bits.read(heightBits)) + 1;
  if (bits.over) return false;
  width = static_cast<uint32_t>(std::min<uint64_t>(w, UINT32_MAX));
  height = static_cast<uint32_t>(std::min<uint64_t>(h, UINT32_MAX));
  return true;
}

}  // namespace

bool av1MaxFrameSize(const uint8_t* data, size_t size, uint32_t& width, uint32_t& height) {
  bool found = false;
  width = height = 0;
  size_t at = 0;
  while (at < size) {
    const uint8_t header = data[at++];
    if (header & 0x80) break;  // obu_forbidden_bit
    const unsigned type = (header >> 3) & 15;
    if (header & 4) {  // obu_extension_flag
      if (at >= size) break;
      ++at;
    }
    // Without a size field the OBU takes all the remaining bytes, so the walk ends after it.
    uint64_t length = size - at;
    if (header & 2) {  // obu_has_size_field: leb128
      length = 0;
      bool ended = false;
      // Seven bits a byte, lowest first: 0x96 0x01 gives 22 + (1 << 7) = 150. Eight bytes make 56
      // bits at most, so the shift stays within 64.
      for (int i = 0; i < 8 && at < size; ++i) {
        const uint8_t byte = data[at++];
        length |= uint64_t(byte & 0x7f) << (7 * i);
        if (!(byte & 0x80)) {
          ended = true;
          break;
        }
      }
      if (!ended || length > size - at) break;
    }
    if (type == kSequenceHeader) {
      uint32_t w = 0, h = 0;
      if (!readSequenceHeader(data + at, static_cast<size_t>(length), w, h)) break;
      // Each side is maximised by itself: headers of 1920 x 1080 and 1080 x 1920 give 1920 x 1920.
      width = std::max(width, w);
      height = std::max(height, h);
      found = true;
    }
    at += static_cast<size_t>(length);
  }
  return found;
}

}  // namespace vesko
