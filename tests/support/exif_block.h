#pragma once
// TIFF blocks as Exif segments hold them, built byte by byte for tests of
// the EXIF reader and of formats that carry one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vesko::test {

// One directory entry: a text value (ASCII) or a SHORT.
struct Tag {
  uint16_t tag;
  std::string text;    // ASCII value, its NUL included by the builder
  int shortValue = -1;  // a SHORT instead, when 0 or more
};

// A TIFF block: IFD0 with `first`, and an Exif IFD with `exif` when it is
// not empty (pointed to by 0x8769), values that do not fit in an entry
// after each directory.
class TiffBuilder {
 public:
  explicit TiffBuilder(bool bigEndian) : big_(bigEndian) {}

  std::vector<uint8_t> build(const std::vector<Tag>& first, const std::vector<Tag>& exif) {
    out_ = big_ ? std::vector<uint8_t>{'M', 'M', 0, 42} : std::vector<uint8_t>{'I', 'I', 42, 0};
    put32(8);
    std::vector<Tag> ifd0 = first;
    const bool withExif = !exif.empty();
    if (withExif) ifd0.push_back({0x8769, "", 0});
    const size_t pointerEntry = directory(ifd0);
    if (withExif) {
      exifAt_ = out_.size();
      at32(pointerEntry + 8, static_cast<uint32_t>(exifAt_));
      directory(exif);
    }
    return out_;
  }
  // Where the last block built has its Exif IFD.
  size_t exifAt() const { return exifAt_; }

 private:
  // Writes the directory; returns where its last entry begins.
  size_t directory(const std::vector<Tag>& tags) {
    const size_t start = out_.size();
    put16(static_cast<uint16_t>(tags.size()));
    const size_t valuesAt = start + 2 + 12 * tags.size() + 4;
    std::vector<uint8_t> values;
    for (const Tag& t : tags) {
      put16(t.tag);
      if (t.tag == 0x8769) {
        put16(4);
        put32(1);
        put32(0);
      } else if (t.shortValue >= 0) {
        put16(3);
        put32(1);
        put16(static_cast<uint16_t>(t.shortValue));
        put16(0);
      } else {
        const std::string value = t.text + '\0';
        put16(2);
        put32(static_cast<uint32_t>(value.size()));
        if (value.size() <= 4) {
          for (size_t i = 0; i < 4; ++i) out_.push_back(i < value.size() ? uint8_t(value[i]) : 0);
        } else {
          put32(static_cast<uint32_t>(valuesAt + values.size()));
          values.insert(values.end(), value.begin(), value.end());
        }
      }
    }
    put32(0);  // no next directory
    out_.insert(out_.end(), values.begin(), values.end());
    return start + 2 + 12 * (tags.size() - 1);
  }
  void put16(uint16_t v) {
    if (big_) out_.insert(out_.end(), {uint8_t(v >> 8), uint8_t(v)});
    else out_.insert(out_.end(), {uint8_t(v), uint8_t(v >> 8)});
  }
  void put32(uint32_t v) {
    if (big_) {
      put16(uint16_t(v >> 16));
      put16(uint16_t(v));
    } else {
      put16(uint16_t(v));
      put16(uint16_t(v >> 16));
    }
  }
  void at32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      const int shift = big_ ? 24 - 8 * i : 8 * i;
      out_[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> shift);
    }
  }

  bool big_;
  size_t exifAt_ = 0;
  std::vector<uint8_t> out_;
};

// JPEG bytes with the block in an APP1 "Exif" segment right after the start
// marker.
std::vector<uint8_t> withExifSegment(const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& tiff);

}  // namespace vesko::test
