/*
 * Turns a picture's signature, its other orientations and its facts into byte strings and back.
 * One field list serves both directions: signatureFields and forEachDistanceField are handed a
 * Writer or a Reader, so the two orders cannot drift apart. Reader has no bounds of its own, so
 * the decoders compare the byte count with the fixed layout before making one. The facts end in
 * texts of varying length and are therefore checked step by step as they are read.
 */
#include "store/record_codec.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace vesko {

namespace {

// Appends each field in little-endian order, as many bytes as its type has.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}
  template <typename T>
  void operator()(const T& value) {
    if constexpr (std::is_integral_v<T>) {
      // Negative values are kept as two's complement: an int16_t of -2 becomes 0xFFFE and is
      // stored as FE FF.
      const auto bits = static_cast<std::make_unsigned_t<T>>(value);
      for (size_t k = 0; k < sizeof(T); ++k)
        out_.push_back(static_cast<char>((static_cast<uint64_t>(bits) >> (8 * k)) & 0xFF));
    } else {
      // The one type taken besides integers; a float or struct field stops the build here rather
      // than being stored in the machine's own layout.
      static_assert(std::is_same_v<T, uint8_t[64][3]>);
      out_.append(reinterpret_cast<const char*>(&value[0][0]), sizeof value);
    }
  }

 private:
  std::string& out_;
};

// Reads back what Writer wrote; the caller has checked the byte count.
class Reader {
 public:
  explicit Reader(const uint8_t* at) : at_(at) {}
  template <typename T>
  void operator()(T& value) {
    if constexpr (std::is_integral_v<T>) {
      uint64_t bits = 0;
      // Each byte is widened before the shift, since shifting a plain int by 32 or more is
      // undefined.
      for (size_t k = 0; k < sizeof(T); ++k) bits |= static_cast<uint64_t>(at_[k]) << (8 * k);
      value = static_cast<T>(static_cast<std::make_unsigned_t<T>>(bits));
    } else {
      static_assert(std::is_same_v<T, uint8_t[64][3]>);
      std::memcpy(&value[0][0], at_, sizeof value);
    }
    // For the array, T is the whole array, so this moves on by 192 bytes.
    at_ += sizeof(T);
  }

 private:
  const uint8_t* at_;
};

// Adds up the fields one by one, so padding inside DistanceFields is not counted.
constexpr size_t orientationBytes() {
  size_t bytes = 0;
  DistanceFields f;
  forEachDistanceField(f, [&bytes](const auto& value) { bytes += sizeof value; });
  return bytes;
}
static_assert(orientationBytes() == kEncodedOrientationBytes,
              "a distance field added or changed changes the stored layout");

// The stored fields of a record, in layout order; `io` is a Writer or a
// Reader. An orientation's stored fields are its distance fields, in
// forEachDistanceField's order.
template <typename Record, typename IO>
void signatureFields(Record& s, IO& io) {
  // A change to this list that alters its total size needs kEncodedSignatureBytes changed too:
  // encodeSignature merely reserves by it, but decodeSignature refuses any other length.
  io(s.decodedWidth);
  io(s.decodedHeight);
  io(s.longSide);
  io(s.fileSize);
  io(s.jpegWidth);
  io(s.jpegHeight);
  io(s.flatChroma);
  io(s.orientedAspect);
  io(s.aspectHW);
  io(s.aspectWH);
  io(s.lumaMask4);
  io(s.meanY8);
  io(s.meanCb8);
  io(s.meanCr8);
  io(s.lumaMask);
  io(s.lumaFineMask);
  io(s.cbMask);
  io(s.crMask);
  io(s.cellMaskTL);
  io(s.cellMaskTR);
  io(s.cellMaskBL);
  io(s.cellMaskBR);
  io(s.meanY10);
  io(s.meanCb10);
  io(s.meanCr10);
  io(s.blockMeans);
}

}  // namespace

std::string encodeSignature(const ImageSignature& s) {
  std::string out;
  out.reserve(kEncodedSignatureBytes);
  Writer w(out);
  signatureFields(s, w);
  return out;
}

bool decodeSignature(const void* bytes, size_t count, ImageSignature& s) {
  if (count != kEncodedSignatureBytes || !bytes) return false;
  Reader r(static_cast<const uint8_t*>(bytes));
  signatureFields(s, r);
  return true;
}

std::string encodeTurned(const std::vector<DistanceFields>& turned) {
  std::string out;
  out.reserve(turned.size() * kEncodedOrientationBytes);
  Writer w(out);
  for (const DistanceFields& f : turned) forEachDistanceField(f, w);
  return out;
}

bool decodeTurned(const void* bytes, size_t count, std::vector<DistanceFields>& turned) {
  // Zero bytes are valid, even with a null pointer, and give an empty list; 536 bytes give two
  // orientations, 300 are refused.
  if (count % kEncodedOrientationBytes != 0 || (count > 0 && !bytes)) return false;
  std::vector<DistanceFields> fields(count / kEncodedOrientationBytes);
  // One reader serves the whole loop, its position carrying over from each orientation to the
  // next.
  Reader r(static_cast<const uint8_t*>(bytes));
  for (DistanceFields& f : fields) forEachDistanceField(f, r);
  turned = std::move(fields);
  return true;
}

namespace {

// The stored facts' fixed part: colour, quality, progressive, damaged and
// orientation, a byte each.
constexpr size_t kFactsFixedBytes = 5;
constexpr size_t kMaxFactText = 0xFFFF;

void appendText(std::string& out, const std::string& text) {
  // The cut counts bytes, so it may fall inside a multi-byte character.
  const size_t n = std::min(text.size(), kMaxFactText);
  out.push_back(static_cast<char>(n & 0xFF));
  out.push_back(static_cast<char>(n >> 8));
  out.append(text, 0, n);
}

// Reads one text at `at`, moving it on; false when the bytes end first.
bool readText(const uint8_t* bytes, size_t count, size_t& at, std::string& text) {
  // Needs `at` <= `count`, or the unsigned subtraction would wrap; decodeFacts starts within the
  // bytes and each read here keeps it so.
  if (count - at < 2) return false;
  const size_t n = bytes[at] | (size_t{bytes[at + 1]} << 8);
  at += 2;
  if (count - at < n) return false;
  text.assign(reinterpret_cast<const char*>(bytes + at), n);
  at += n;
  return true;
}

bool validTristate(uint8_t v) { return v <= static_cast<uint8_t>(Tristate::yes); }

}  // namespace

std::string encodeFacts(const PictureFacts& f) {
  std::string out;
  out.push_back(static_cast<char>(f.colour));
  out.push_back(static_cast<char>(f.quality));
  out.push_back(static_cast<char>(f.progressive));
  out.push_back(static_cast<char>(f.damaged));
  out.push_back(static_cast<char>(f.orientation));
  // decodeFacts must list the texts in this same order, as nothing in the bytes names them.
  for (const std::string* text : {&f.taken, &f.make, &f.model, &f.formatColour})
    appendText(out, *text);
  return out;
}

bool decodeFacts(const void* data, size_t count, PictureFacts& facts) {
  if (count < kFactsFixedBytes || !data) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  // Ranges are checked on the raw bytes, before any becomes an enum value.
  if (bytes[0] > static_cast<uint8_t>(ColourModel::ycck) || bytes[1] > 100 ||
      !validTristate(bytes[2]) || !validTristate(bytes[3]) || bytes[4] > 8)
    return false;
  PictureFacts f;
  f.colour = static_cast<ColourModel>(bytes[0]);
  f.quality = bytes[1];
  f.progressive = static_cast<Tristate>(bytes[2]);
  f.damaged = static_cast<Tristate>(bytes[3]);
  f.orientation = bytes[4];
  size_t at = kFactsFixedBytes;
  for (std::string* text : {&f.taken, &f.make, &f.model, &f.formatColour})
    if (!readText(bytes, count, at, *text)) return false;
  // Bytes left over after the last text mean another layout.
  if (at != count) return false;
  facts = std::move(f);
  return true;
}

}  // namespace vesko
