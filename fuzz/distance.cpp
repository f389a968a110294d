// Two records -> signature distance: symmetric, 0 against itself, either the
// unrelated value (exactly when an early test rules the pair out) or a value
// below 700, and blind to every field that is not part of the signature.
// The all-pairs kernels of the matching pass must give the same distances,
// and the pass the same maps as the plain pass over distanceTo, also when
// the equal records of the set share classes.
//
// With mode bit 1 the records also get fields of their other orientations
// (each a small change of the other record or of itself), and the oriented
// distance must be symmetric, 0 against itself, never above the plain
// distance, and the oriented pass with every kernel must give the maps of
// the plain pass over it.
//
// Input: a mode byte, the first record's signature fields, then either the
// second record's fields or (mode bit 0) small changes applied to a copy of
// the first, which keeps the pair close enough to reach the block
// refinement; then, with mode bit 1, per orientation of either record a
// choice byte and the changes that make it.
#include <cstddef>
#include <cstdint>

#include <vector>

#include "fuzz/fuzz_input.h"
#include "match/alike_classes.h"
#include "match/pair_kernels.h"
#include "match/pair_matching.h"
#include "signature/distance_rules.h"
#include "signature/image_signature.h"
#include "signature/orientations.h"

namespace {

using vesko::ImageSignature;
using vesko::fuzz::ByteReader;

void fillRecord(ByteReader& in, ImageSignature& r) {
  r.aspectWH = in.take<int32_t>();
  r.aspectHW = in.take<int32_t>();
  r.lumaMask = in.take<uint64_t>();
  r.lumaFineMask = in.take<uint64_t>();
  r.cbMask = in.take<uint64_t>();
  r.crMask = in.take<uint64_t>();
  r.cellMaskTL = in.take<uint64_t>();
  r.cellMaskTR = in.take<uint64_t>();
  r.cellMaskBL = in.take<uint64_t>();
  r.cellMaskBR = in.take<uint64_t>();
  r.meanY8 = in.take<uint8_t>();
  r.meanCb8 = in.take<uint8_t>();
  r.meanCr8 = in.take<uint8_t>();
  r.flatChroma = in.take<uint8_t>() & 1;
  for (auto& block : r.blockMeans)
    for (uint8_t& v : block) v = in.take<uint8_t>();
}

// A mask with the bits named by the next `count` bytes set.
uint64_t sparseMask(ByteReader& in, uint32_t count) {
  uint64_t mask = 0;
  for (uint32_t i = 0; i < count; ++i) mask |= uint64_t{1} << (in.take<uint8_t>() & 63);
  return mask;
}

void copySignature(const ImageSignature& from, ImageSignature& to) {
  to.aspectWH = from.aspectWH;
  to.aspectHW = from.aspectHW;
  to.lumaMask = from.lumaMask;
  to.lumaFineMask = from.lumaFineMask;
  to.cbMask = from.cbMask;
  to.crMask = from.crMask;
  to.cellMaskTL = from.cellMaskTL;
  to.cellMaskTR = from.cellMaskTR;
  to.cellMaskBL = from.cellMaskBL;
  to.cellMaskBR = from.cellMaskBR;
  to.meanY8 = from.meanY8;
  to.meanCb8 = from.meanCb8;
  to.meanCr8 = from.meanCr8;
  to.flatChroma = from.flatChroma;
  for (int k = 0; k < 64; ++k)
    for (int c = 0; c < 3; ++c) to.blockMeans[k][c] = from.blockMeans[k][c];
}

// value + delta, wrapping around instead of overflowing.
int32_t shifted(int32_t value, int32_t delta) {
  return static_cast<int32_t>(static_cast<uint32_t>(value) + static_cast<uint32_t>(delta));
}

void perturb(ByteReader& in, const ImageSignature& a, ImageSignature& b) {
  copySignature(a, b);
  b.aspectWH = shifted(b.aspectWH, in.take<int16_t>() % 300);
  b.aspectHW = shifted(b.aspectHW, in.take<int16_t>() % 300);
  b.lumaMask ^= sparseMask(in, in.below(30));
  b.lumaFineMask ^= sparseMask(in, in.below(48));
  b.cbMask ^= sparseMask(in, in.below(64));
  b.crMask ^= sparseMask(in, in.below(64));
  b.cellMaskTL ^= sparseMask(in, in.below(48));
  b.cellMaskTR ^= sparseMask(in, in.below(48));
  b.cellMaskBL ^= sparseMask(in, in.below(48));
  b.cellMaskBR ^= sparseMask(in, in.below(48));
  b.meanY8 = static_cast<uint8_t>(b.meanY8 + in.take<uint8_t>());
  b.meanCb8 = static_cast<uint8_t>(b.meanCb8 + in.take<uint8_t>());
  b.meanCr8 = static_cast<uint8_t>(b.meanCr8 + in.take<uint8_t>());
  b.flatChroma ^= in.take<uint8_t>() & 1;
  // Per block a change of -4..+3 on each channel, most often none.
  for (auto& block : b.blockMeans)
    for (uint8_t& v : block) {
      const uint8_t d = in.take<uint8_t>();
      if (d & 0x80) v = static_cast<uint8_t>(v + (d & 7) - 4);
    }
}

// Sets every field that the distance must not read.
void scribbleOutside(ImageSignature& r, uint32_t seed) {
  r.path = "elsewhere";
  r.groupLeader = &r;
  r.groupNo = seed;
  r.subGroupNo = seed;
  r.memberNo = seed >> 16 | seed << 16;
  r.decodedWidth = seed ^ 0x55u;
  r.decodedHeight = seed ^ 0xAAu;
  r.longSide = seed * 3;
  r.fileSize = ~seed;
  r.jpegWidth = seed + 1;
  r.jpegHeight = seed + 2;
  r.orientedAspect = static_cast<int32_t>(seed * 7);
  r.lumaMask4 = static_cast<uint16_t>(seed * 5);
  r.meanY10 = seed;
  r.meanCb10 = seed + 3;
  r.meanCr10 = seed + 4;
  r.sameCount = r.nearCount = r.weakCount = seed & 0xFF;
  r.loadSeq = seed;
}

// Records the matching pass works on: copies of a and b in turn, enough of
// them for the kernels that test several columns at a time.
constexpr size_t kSetSize = 9;

// Counters and maps of two sets of records, partners compared by position in
// their set.
void checkSameMaps(const ImageSignature (&p)[kSetSize], const ImageSignature (&f)[kSetSize]) {
  for (size_t i = 0; i < kSetSize; ++i) {
    FUZZ_CHECK(p[i].sameCount == f[i].sameCount);
    FUZZ_CHECK(p[i].nearCount == f[i].nearCount);
    FUZZ_CHECK(p[i].weakCount == f[i].weakCount);
    FUZZ_CHECK(p[i].matches.size() == f[i].matches.size());
    for (size_t k = 0; k < p[i].matches.size(); ++k) {
      FUZZ_CHECK(p[i].matches[k].distance == f[i].matches[k].distance);
      FUZZ_CHECK(p[i].matches[k].partner - p == f[i].matches[k].partner - f);
    }
  }
}

using vesko::PairScanFields;
constexpr auto& kKernels = PairScanFields::kKernels;

// Back to records not matched yet, for the next pass over them.
void clearMatches(ImageSignature (&set)[kSetSize]) {
  for (ImageSignature& r : set) {
    r.matches.clear();
    r.sameCount = r.nearCount = r.weakCount = 0;
  }
}

// Every kernel against distanceTo, and the matching pass with every kernel
// against the plain pass over distanceTo.
void checkMatching(const ImageSignature& a, const ImageSignature& b) {
  ImageSignature plain[kSetSize], fast[kSetSize];
  std::vector<ImageSignature*> p, f;
  for (size_t k = 0; k < kSetSize; ++k) {
    copySignature(k % 2 ? b : a, plain[k]);
    copySignature(k % 2 ? b : a, fast[k]);
    p.push_back(&plain[k]);
    f.push_back(&fast[k]);
  }

  {
    const PairScanFields fields(f);
    for (const auto kernel : kKernels) {
      if (!PairScanFields::available(kernel)) continue;
      for (size_t i = 0; i < 2; ++i)
        for (size_t j = 0; j < 3; ++j)
          if (i != j) FUZZ_CHECK(vesko::pair_kernels::kernelSet(kernel).distance(fields, i, j) == p[i]->distanceTo(*p[j]));
    }
  }

  vesko::matchAllPairsWith(p, [](const ImageSignature& x, const ImageSignature& y) { return x.distanceTo(y); });
  for (const auto kernel : kKernels) {
    if (!PairScanFields::available(kernel)) continue;
    clearMatches(fast);
    vesko::matchAllPairsParallel(f, 1, kernel);
    checkSameMaps(plain, fast);
  }

  // The same set with its equal records in classes: every match read back
  // through the classes as the plain pass stored it.
  ImageSignature alike[kSetSize];
  std::vector<ImageSignature*> v;
  for (size_t k = 0; k < kSetSize; ++k) {
    copySignature(k % 2 ? b : a, alike[k]);
    v.push_back(&alike[k]);
  }
  const auto classes = vesko::matchAllPairsAlike(v, 1);
  FUZZ_CHECK(!classes.empty());
  for (size_t i = 0; i < kSetSize; ++i) {
    FUZZ_CHECK(alike[i].sameCount == plain[i].sameCount);
    FUZZ_CHECK(alike[i].nearCount == plain[i].nearCount);
    FUZZ_CHECK(alike[i].weakCount == plain[i].weakCount);
    size_t k = 0;
    vesko::forEachMatch(alike[i], [&](const vesko::MatchEntry& e) {
      FUZZ_CHECK(k < plain[i].matches.size());
      FUZZ_CHECK(e.distance == plain[i].matches[k].distance);
      FUZZ_CHECK(e.partner - alike == plain[i].matches[k].partner - plain);
      ++k;
      return true;
    });
    FUZZ_CHECK(k == plain[i].matches.size());
  }
}

// Gives a and b the fields of their seven other orientations: each one a
// small change of the other record (a turned copy found) or of the record
// itself.
void addOrientations(ByteReader& in, ImageSignature& a, ImageSignature& b) {
  for (ImageSignature* r : {&a, &b}) {
    const ImageSignature& other = r == &a ? b : a;
    std::vector<vesko::DistanceFields> turned;
    for (unsigned o = 1; o < vesko::kOrientations; ++o) {
      ImageSignature changed;
      perturb(in, (in.take<uint8_t>() & 1) ? other : *r, changed);
      turned.push_back(changed.distanceFields());
    }
    r->turned = std::move(turned);
  }
}

void checkOriented(const ImageSignature& a, const ImageSignature& b) {
  using vesko::kLargestTurnedDistance;
  using vesko::orientedDistance;
  const uint32_t ab = orientedDistance(a, b, kLargestTurnedDistance);
  FUZZ_CHECK(ab == orientedDistance(b, a, kLargestTurnedDistance));
  FUZZ_CHECK(orientedDistance(a, a, kLargestTurnedDistance) == 0);
  FUZZ_CHECK(ab <= a.distanceTo(b));

  ImageSignature plain[kSetSize], fast[kSetSize];
  std::vector<ImageSignature*> p, f;
  for (size_t k = 0; k < kSetSize; ++k) {
    for (ImageSignature* r : {&plain[k], &fast[k]}) {
      copySignature(k % 2 ? b : a, *r);
      r->turned = (k % 2 ? b : a).turned;
    }
    p.push_back(&plain[k]);
    f.push_back(&fast[k]);
  }
  vesko::matchAllPairsWith(p, [](const ImageSignature& x, const ImageSignature& y) {
    return orientedDistance(x, y, kLargestTurnedDistance);
  });
  for (const auto kernel : kKernels) {
    if (!PairScanFields::available(kernel)) continue;
    clearMatches(fast);
    vesko::matchAllPairsOrientedParallel(f, 1, kernel);
    checkSameMaps(plain, fast);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader in(data, size);
  const uint8_t mode = in.take<uint8_t>();
  ImageSignature a, b;
  fillRecord(in, a);
  if (mode & 1) perturb(in, a, b);
  else fillRecord(in, b);

  const uint32_t ab = a.distanceTo(b);
  const uint32_t ba = b.distanceTo(a);
  FUZZ_CHECK(ab == ba);
  FUZZ_CHECK(a.distanceTo(a) == 0);
  FUZZ_CHECK(b.distanceTo(b) == 0);
  FUZZ_CHECK(ab == vesko::kUnrelatedDistance || ab < 700);
  FUZZ_CHECK((ab == vesko::kUnrelatedDistance) == vesko::isUnrelatedPair(a, b));

  ImageSignature c;
  copySignature(a, c);
  scribbleOutside(c, in.take<uint32_t>());
  FUZZ_CHECK(c.distanceTo(b) == ab);
  FUZZ_CHECK(b.distanceTo(c) == ab);
  // Fields outside the signature never keep two records out of one class.
  FUZZ_CHECK(vesko::sameDistanceFields(a, c));

  checkMatching(a, b);
  if (mode & 2) {
    addOrientations(in, a, b);
    checkOriented(a, b);
  }
  return 0;
}
