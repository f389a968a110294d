#include "store/record_codec.h"

#include <cstring>

namespace vesko {

namespace {

// Appends unsigned values in little-endian order.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}
  void put(uint64_t value, int bytes) {
    for (int k = 0; k < bytes; ++k) out_.push_back(static_cast<char>((value >> (8 * k)) & 0xFF));
  }
  void u8(uint8_t v) { put(v, 1); }
  void u16(uint16_t v) { put(v, 2); }
  void u32(uint32_t v) { put(v, 4); }
  void i32(int32_t v) { put(static_cast<uint32_t>(v), 4); }
  void u64(uint64_t v) { put(v, 8); }
  void blocks(const uint8_t (&means)[64][3]) {
    out_.append(reinterpret_cast<const char*>(&means[0][0]), sizeof means);
  }

 private:
  std::string& out_;
};

// Reads what Writer wrote; the caller has checked the byte count.
class Reader {
 public:
  explicit Reader(const uint8_t* at) : at_(at) {}
  uint64_t get(int bytes) {
    uint64_t value = 0;
    for (int k = 0; k < bytes; ++k) value |= static_cast<uint64_t>(at_[k]) << (8 * k);
    at_ += bytes;
    return value;
  }
  uint8_t u8() { return static_cast<uint8_t>(get(1)); }
  uint16_t u16() { return static_cast<uint16_t>(get(2)); }
  uint32_t u32() { return static_cast<uint32_t>(get(4)); }
  int32_t i32() { return static_cast<int32_t>(u32()); }
  uint64_t u64() { return get(8); }
  void blocks(uint8_t (&means)[64][3]) {
    std::memcpy(&means[0][0], at_, sizeof means);
    at_ += sizeof means;
  }

 private:
  const uint8_t* at_;
};

void putOriented(Writer& w, const OrientedFields& f) {
  w.i32(f.aspectHW);
  w.i32(f.aspectWH);
  w.u8(f.flatChroma);
  w.u8(f.meanY8);
  w.u8(f.meanCb8);
  w.u8(f.meanCr8);
  for (uint64_t mask : {f.lumaMask, f.lumaFineMask, f.cbMask, f.crMask, f.cellMaskTL,
                        f.cellMaskTR, f.cellMaskBL, f.cellMaskBR})
    w.u64(mask);
  w.blocks(f.blockMeans);
}

void getOriented(Reader& r, OrientedFields& f) {
  f.aspectHW = r.i32();
  f.aspectWH = r.i32();
  f.flatChroma = r.u8();
  f.meanY8 = r.u8();
  f.meanCb8 = r.u8();
  f.meanCr8 = r.u8();
  for (uint64_t* mask : {&f.lumaMask, &f.lumaFineMask, &f.cbMask, &f.crMask, &f.cellMaskTL,
                         &f.cellMaskTR, &f.cellMaskBL, &f.cellMaskBR})
    *mask = r.u64();
  r.blocks(f.blockMeans);
}

}  // namespace

std::string encodeSignature(const ImageSignature& s) {
  std::string out;
  out.reserve(kEncodedSignatureBytes);
  Writer w(out);
  for (uint32_t v : {s.decodedWidth, s.decodedHeight, s.longSide, s.fileSize, s.jpegWidth,
                     s.jpegHeight})
    w.u32(v);
  w.u8(s.flatChroma);
  w.i32(s.orientedAspect);
  w.i32(s.aspectHW);
  w.i32(s.aspectWH);
  w.u16(s.lumaMask4);
  w.u8(s.meanY8);
  w.u8(s.meanCb8);
  w.u8(s.meanCr8);
  for (uint64_t mask : {s.lumaMask, s.lumaFineMask, s.cbMask, s.crMask, s.cellMaskTL,
                        s.cellMaskTR, s.cellMaskBL, s.cellMaskBR})
    w.u64(mask);
  w.u32(s.meanY10);
  w.u32(s.meanCb10);
  w.u32(s.meanCr10);
  w.blocks(s.blockMeans);
  return out;
}

bool decodeSignature(const void* bytes, size_t count, ImageSignature& s) {
  if (count != kEncodedSignatureBytes || !bytes) return false;
  Reader r(static_cast<const uint8_t*>(bytes));
  for (uint32_t* v : {&s.decodedWidth, &s.decodedHeight, &s.longSide, &s.fileSize, &s.jpegWidth,
                      &s.jpegHeight})
    *v = r.u32();
  s.flatChroma = r.u8();
  s.orientedAspect = r.i32();
  s.aspectHW = r.i32();
  s.aspectWH = r.i32();
  s.lumaMask4 = r.u16();
  s.meanY8 = r.u8();
  s.meanCb8 = r.u8();
  s.meanCr8 = r.u8();
  for (uint64_t* mask : {&s.lumaMask, &s.lumaFineMask, &s.cbMask, &s.crMask, &s.cellMaskTL,
                         &s.cellMaskTR, &s.cellMaskBL, &s.cellMaskBR})
    *mask = r.u64();
  s.meanY10 = r.u32();
  s.meanCb10 = r.u32();
  s.meanCr10 = r.u32();
  r.blocks(s.blockMeans);
  return true;
}

std::string encodeTurned(const std::vector<OrientedFields>& turned) {
  std::string out;
  out.reserve(turned.size() * kEncodedOrientationBytes);
  Writer w(out);
  for (const OrientedFields& f : turned) putOriented(w, f);
  return out;
}

bool decodeTurned(const void* bytes, size_t count, std::vector<OrientedFields>& turned) {
  if (count % kEncodedOrientationBytes != 0 || (count > 0 && !bytes)) return false;
  std::vector<OrientedFields> fields(count / kEncodedOrientationBytes);
  Reader r(static_cast<const uint8_t*>(bytes));
  for (OrientedFields& f : fields) getOriented(r, f);
  turned = std::move(fields);
  return true;
}

}  // namespace vesko
