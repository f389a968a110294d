#pragma once
// Records and match graphs made by hand for the matching and grouping tests.
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "match/alike_classes.h"
#include "match/pair_matching.h"
#include "signature/image_signature.h"

namespace vesko::test {

// A picture as the grouping reads it.
struct GroupPic {
  const char* name;
  uint32_t width = 640;
  uint32_t height = 480;
  uint32_t fileSize = 1000;
  uint8_t flatChroma = 0;
};

// A link between two pictures named in a GroupPic list.
struct Link {
  const char* a;
  const char* b;
  uint32_t distance;
};

// Records in initial order (loadSeq = position unless given) whose maps and
// counters are filled by the one-pair-after-the-other pass with the links'
// distances (every other pair unrelated).
class MatchGraph {
 public:
  MatchGraph(const std::vector<GroupPic>& pics, const std::vector<Link>& links,
             const std::vector<uint32_t>& loadSeqs = {}) {
    for (size_t k = 0; k < pics.size(); ++k) {
      auto r = std::make_unique<ImageSignature>();
      r->path = pics[k].name;
      r->jpegWidth = pics[k].width;
      r->jpegHeight = pics[k].height;
      r->fileSize = pics[k].fileSize;
      r->flatChroma = pics[k].flatChroma;
      r->loadSeq = loadSeqs.empty() ? static_cast<uint32_t>(k) : loadSeqs[k];
      index_[r.get()] = k;
      byName_[pics[k].name] = r.get();
      order.push_back(r.get());
      owned_.push_back(std::move(r));
    }
    for (const Link& l : links) {
      const size_t a = index_.at(byName_.at(l.a)), b = index_.at(byName_.at(l.b));
      distances_[{std::min(a, b), std::max(a, b)}] = l.distance;
    }
    linkInitialOrder();
  }

  // Links given by position instead of name; set the records' fields, then
  // call linkInitialOrder.
  MatchGraph(size_t n, const std::map<std::pair<size_t, size_t>, uint32_t>& distances)
      : distances_(distances) {
    for (size_t k = 0; k < n; ++k) {
      auto r = std::make_unique<ImageSignature>();
      r->path = std::to_string(k);
      r->loadSeq = static_cast<uint32_t>(k);
      index_[r.get()] = k;
      order.push_back(r.get());
      owned_.push_back(std::move(r));
    }
  }

  // Runs the pass over the records in initial order.
  void linkInitialOrder() {
    matchAllPairsWith(order, [this](const ImageSignature& a, const ImageSignature& b) {
      size_t i = index_.at(&a), j = index_.at(&b);
      if (i > j) std::swap(i, j);
      auto it = distances_.find({i, j});
      return it == distances_.end() ? kUnrelatedDistance : it->second;
    });
  }

  ImageSignature& operator[](const std::string& name) { return *byName_.at(name); }
  ImageSignature& at(size_t position) { return *order[position]; }
  size_t positionOf(const ImageSignature* r) const { return index_.at(r); }

  std::vector<ImageSignature*> order;  // initial order

 private:
  std::vector<std::unique_ptr<ImageSignature>> owned_;
  std::map<const ImageSignature*, size_t> index_;
  std::map<std::string, ImageSignature*> byName_;
  std::map<std::pair<size_t, size_t>, uint32_t> distances_;
};

// A record with random signature fields in the shape range of landscape
// photos, so that records made from it by small changes are related.
inline ImageSignature randomPicture(std::mt19937_64& rng) {
  ImageSignature p;
  p.aspectWH = 1333 + static_cast<int32_t>(rng() % 3) * 120;
  p.aspectHW = 750;
  p.lumaMask = rng();
  p.lumaFineMask = rng();
  p.cbMask = rng();
  p.crMask = rng();
  p.cellMaskTL = rng();
  p.cellMaskTR = rng();
  p.cellMaskBL = rng();
  p.cellMaskBR = rng();
  p.meanY8 = static_cast<uint8_t>(rng());
  p.meanCb8 = static_cast<uint8_t>(rng());
  p.meanCr8 = static_cast<uint8_t>(rng());
  p.flatChroma = rng() % 4 == 0;
  for (auto& block : p.blockMeans)
    for (uint8_t& c : block) c = static_cast<uint8_t>(rng());
  return p;
}

// Every match of a record in map order, the implied ones of its class too.
inline std::vector<MatchEntry> allMatchesOf(const ImageSignature& r) {
  std::vector<MatchEntry> out;
  forEachMatch(r, [&out](const MatchEntry& e) {
    out.push_back(e);
    return true;
  });
  return out;
}

// "name group.subGroup.member" for each record.
inline std::vector<std::string> groupLabels(const std::vector<ImageSignature*>& v) {
  std::vector<std::string> out;
  for (const ImageSignature* r : v)
    out.push_back(r->path + " " + std::to_string(r->groupNo) + "." +
                  std::to_string(r->subGroupNo) + "." + std::to_string(r->memberNo));
  return out;
}

}  // namespace vesko::test
