// Initial order and grouping over generated records, per record.
//
//   order_bench N [SEED]   N records (default 100000) in two spreads of
//       shape: "library" (shapes spread as in the mixed bench set: most
//       landscape pictures between 2.27 : 1 and square, a tail of portrait
//       ones, so that ties in shape chain on) and "two" (landscape and
//       portrait of one shape, as the tiny set). For each: the initial order
//       as the list works it out, the same records inserted one by one into
//       a red-black tree of the records (the way the order was built before,
//       on the load's calling thread), and whether both give one sequence;
//       then the grouping of the records in initial order, with a third of
//       them in small groups of near pictures (some of equal pictures).
//
// Prints key=value lines; times are the best of three.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "match/alike_classes.h"
#include "match/grouping.h"
#include "match/initial_order_tree.h"
#include "match/one_by_one_tree.h"
#include "signature/distance_rules.h"
#include "signature/image_signature.h"

namespace {

using namespace vesko;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Rng {
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint32_t next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(s >> 33);
  }
  uint32_t below(uint32_t n) { return next() % n; }
};

int32_t libraryShape(Rng& rng) {
  // Landscape from 2.27 : 1 to square, most at the camera shapes, a tenth
  // portrait: the spread of the mixed set.
  const uint32_t r = rng.below(100);
  if (r < 30) return -1333;
  if (r < 45) return -1500;
  if (r < 55) return -1778;
  if (r < 90) return -1000 - static_cast<int32_t>(rng.below(1267));
  return 1001 + static_cast<int32_t>(rng.below(600));
}

std::vector<SignatureHandle> makeRecords(size_t n, bool library, uint64_t seed) {
  Rng rng(seed);
  std::vector<SignatureHandle> records;
  records.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    SignatureHandle r(new ImageSignature());
    r->orientedAspect = library ? libraryShape(rng) : (rng.below(4) == 0 ? 1333 : -1333);
    r->lumaMask4 = static_cast<uint16_t>(rng.next());
    r->lumaMask = (uint64_t{rng.next()} << 32) | rng.next();
    r->meanY8 = static_cast<uint8_t>(rng.next());
    r->meanCb8 = static_cast<uint8_t>(rng.next());
    r->meanCr8 = static_cast<uint8_t>(rng.next());
    r->jpegWidth = 96;
    r->jpegHeight = 72;
    r->fileSize = 3000 + rng.below(1000);
    r->loadSeq = static_cast<uint32_t>(i);
    records.push_back(std::move(r));
  }
  return records;
}

// Links records in initial order into small groups: groups of 2 to 6
// neighbours, a third of all records, every pair of a group at a distance
// of 0 to the largest match distance; one group in eight of equal pictures,
// a class.
std::vector<std::unique_ptr<AlikeClass>> linkGroups(const std::vector<ImageSignature*>& order,
                                                    uint64_t seed) {
  Rng rng(seed);
  std::vector<std::unique_ptr<AlikeClass>> classes;
  for (size_t i = 0; i < order.size(); ++i) order[i]->initialPosition = static_cast<uint32_t>(i);
  for (size_t i = 0; i + 6 < order.size();) {
    if (rng.below(3) != 0) {
      i += 1 + rng.below(8);
      continue;
    }
    const size_t k = 2 + rng.below(5);
    std::vector<ImageSignature*> members(order.begin() + i, order.begin() + i + k);
    i += k;
    if (rng.below(8) == 0) {
      auto cls = std::make_unique<AlikeClass>();
      cls->members = members;
      for (ImageSignature* m : members) {
        m->alike = cls.get();
        m->sameCount = static_cast<uint32_t>(k - 1);
      }
      classes.push_back(std::move(cls));
      continue;
    }
    for (size_t a = 0; a < k; ++a)
      for (size_t b = a + 1; b < k; ++b) {
        const uint32_t d = rng.below(kLargestMatchDistance + 1);
        members[a]->matches.insert(d, members[b]);
        members[b]->matches.insert(d, members[a]);
        for (ImageSignature* m : {members[a], members[b]}) {
          if (d <= kSameDistance) ++m->sameCount;
          else if (d <= kNearDistance) ++m->nearCount;
          else ++m->weakCount;
        }
      }
  }
  return classes;
}

void clearGroups(const std::vector<ImageSignature*>& order) {
  for (ImageSignature* r : order) {
    r->groupLeader = nullptr;
    r->groupNo = r->subGroupNo = r->memberNo = 0;
  }
}

void run(size_t n, bool library, uint64_t seed) {
  const char* spread = library ? "library" : "two";
  const std::vector<SignatureHandle> records = makeRecords(n, library, seed);
  double best = 1e9, bestOld = 1e9;
  std::vector<ImageSignature*> order, oldOrder;
  for (int rep = 0; rep < 3; ++rep) {
    order.clear();
    const Clock::time_point t0 = Clock::now();
    {
      InitialOrderTree tree;
      for (const SignatureHandle& r : records) tree.insert(r.get());
      tree.inOrder(order);
    }
    best = std::min(best, secondsSince(t0));
    oldOrder.clear();
    const Clock::time_point t1 = Clock::now();
    {
      test::OneByOneTree tree;
      for (const SignatureHandle& r : records) tree.insert(r.get());
      tree.inOrder(oldOrder);
    }
    bestOld = std::min(bestOld, secondsSince(t1));
  }
  std::printf("%s.n=%zu\n", spread, n);
  std::printf("%s.order_s=%.4f\n%s.order_ns_per_record=%.1f\n", spread, best, spread,
              best * 1e9 / static_cast<double>(n));
  std::printf("%s.one_by_one_s=%.4f\n%s.one_by_one_ns_per_record=%.1f\n", spread, bestOld, spread,
              bestOld * 1e9 / static_cast<double>(n));
  std::printf("%s.same_order=%s\n", spread, order == oldOrder ? "yes" : "no");

  const auto classes = linkGroups(order, seed + 1);
  double bestGroups = 1e9;
  size_t groups = 0;
  for (int rep = 0; rep < 3; ++rep) {
    clearGroups(order);
    const Clock::time_point t0 = Clock::now();
    const std::vector<ImageSignature*> result = buildGroupsOver(order);
    bestGroups = std::min(bestGroups, secondsSince(t0));
    groups = result.empty() ? 0 : result.back()->groupNo;
  }
  std::printf("%s.grouping_s=%.4f\n%s.grouping_ns_per_record=%.1f\n%s.groups=%zu\n", spread,
              bestGroups, spread, bestGroups * 1e9 / static_cast<double>(n), spread, groups);
  for (ImageSignature* r : order) {
    r->matches.clear();
    r->alike = nullptr;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const size_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
  const uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
  run(n, true, seed);
  run(n, false, seed);
  return 0;
}
