// A random match graph -> group building. Checks the shape of the result:
// every picture exactly once, gap-free group numbers, components kept
// together in the order of their earliest picture, sub-groups led by their
// first picture with members numbered 2, 3, ... in map order, lone pictures
// with sub-group and member 0, groups opened exactly where no near link to
// an already grouped picture exists; and the chain order of every component
// against the step-by-step reference.
//
// Input: picture count, an order byte, one byte of in-group keys per
// picture, then links as (picture, picture, distance) byte triples. With the
// order byte's top bit clear the initial order is a shuffle of the add
// order; with it set the records go through the ImageList (each picture
// takes one more byte for its initial-order keys first), whose initial-order
// tree is checked against the red-black rules.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <numeric>
#include <set>
#include <utility>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "match/grouping.h"
#include "tests/match/chain_order_reference.h"
#include "match/image_list.h"
#include "match/initial_order_tree.h"
#include "signature/image_signature.h"

namespace {

using vesko::ImageSignature;
using vesko::fuzz::ByteReader;

constexpr uint32_t kMaxPictures = 40;
constexpr uint32_t kNoLink = 100000;

struct Graph {
  // Owners: the list when it is used, else `owned`.
  std::unique_ptr<vesko::ImageList> list;
  std::vector<std::unique_ptr<ImageSignature>> owned;
  std::vector<ImageSignature*> records;  // by loadSeq
  std::vector<ImageSignature*> initialOrder;
  std::vector<uint32_t> component;  // by loadSeq: smallest loadSeq of the component
};

uint32_t find(std::vector<uint32_t>& parent, uint32_t x) {
  while (parent[x] != x) x = parent[x] = parent[parent[x]];
  return x;
}

void buildGraph(ByteReader& in, Graph& g) {
  const uint32_t n = 1 + in.below(kMaxPictures);
  uint32_t seed = in.take<uint8_t>();
  const bool useList = (seed & 0x80) != 0;
  static constexpr uint32_t kWidths[4] = {0, 1, 640, 70000};
  static constexpr uint32_t kHeights[4] = {0, 480, 640, 70000};
  static constexpr uint32_t kSizes[8] = {0, 1, 2, 7, 100, 1000, 1u << 31, UINT32_MAX};
  if (useList) g.list = std::make_unique<vesko::ImageList>();
  for (uint32_t k = 0; k < n; ++k) {
    auto r = std::make_unique<ImageSignature>();
    const uint8_t keys = in.take<uint8_t>();
    r->flatChroma = keys & 1;
    r->jpegWidth = kWidths[(keys >> 1) & 3];
    r->jpegHeight = kHeights[(keys >> 3) & 3];
    r->fileSize = kSizes[keys >> 5];
    g.records.push_back(r.get());
    if (useList) {
      // Aspect values 60 apart against a tie band of 100: the initial-order
      // rule is not transitive, so the tree's shape decides the order.
      const uint8_t order = in.take<uint8_t>();
      r->orientedAspect = (order & 7) * 60;
      r->lumaMask4 = static_cast<uint16_t>(order >> 6);
      r->meanY8 = static_cast<uint8_t>((order >> 3) & 7);
      g.list->addRecord(r.release());
      FUZZ_CHECK(g.records.back()->loadSeq == k);
    } else {
      r->loadSeq = k;
      g.owned.push_back(std::move(r));
    }
  }

  std::vector<uint32_t> parent(n);
  std::iota(parent.begin(), parent.end(), 0u);
  std::set<std::pair<uint32_t, uint32_t>> linked;
  while (in.remaining() >= 3) {
    const uint32_t i = in.below(n), j = in.below(n), d = in.below(25);
    if (i == j || !linked.insert({std::min(i, j), std::max(i, j)}).second) continue;
    g.records[i]->recordMatch(d, g.records[j]);
    g.records[j]->recordMatch(d, g.records[i]);
    parent[find(parent, i)] = find(parent, j);
  }
  g.component.resize(n);
  std::vector<uint32_t> smallest(n, UINT32_MAX);
  for (uint32_t k = 0; k < n; ++k) smallest[find(parent, k)] = std::min(smallest[find(parent, k)], k);
  for (uint32_t k = 0; k < n; ++k) g.component[k] = smallest[find(parent, k)];

  if (useList) {
    FUZZ_CHECK(g.list->recordCount() == n);
    FUZZ_CHECK(g.list->fillWorkingVector());
    g.initialOrder = g.list->workingVector;
    // The same inserts into a tree of its own give the same order and obey
    // the red-black rules. The tree is dropped first: the list keeps its
    // reference to every record.
    vesko::InitialOrderTree tree;
    for (ImageSignature* r : g.records) tree.insert(r);
    FUZZ_CHECK(tree.size() == n);
    FUZZ_CHECK(tree.satisfiesRedBlackRules());
    std::vector<ImageSignature*> inOrder;
    tree.inOrder(inOrder);
    FUZZ_CHECK(inOrder == g.initialOrder);
    std::vector<ImageSignature*> sorted = inOrder;
    std::sort(sorted.begin(), sorted.end());
    std::vector<ImageSignature*> all = g.records;
    std::sort(all.begin(), all.end());
    FUZZ_CHECK(sorted == all);
    return;
  }
  // Initial order: a shuffle of the add order, so that neither order
  // stands in for the other.
  g.initialOrder = g.records;
  for (uint32_t k = n; k > 1; --k) {
    seed = seed * 1103515245u + 12345u;
    std::swap(g.initialOrder[k - 1], g.initialOrder[(seed >> 8) % k]);
  }
}

uint32_t linkTo(const ImageSignature& r, const std::vector<ImageSignature*>& placed, size_t count) {
  uint32_t best = kNoLink;
  for (const vesko::MatchEntry& e : r.matches)
    for (size_t q = 0; q < count; ++q)
      if (e.partner == placed[q]) best = std::min(best, e.distance);
  return best;
}

// Chain order of the component of `start`; checked and returned.
std::vector<ImageSignature*> checkedChain(Graph& g, ImageSignature& start) {
  std::vector<ImageSignature*> chain;
  vesko::orderComponent(start, chain);
  std::vector<ImageSignature*> reference;
  vesko::orderComponentReference(start, reference);
  FUZZ_CHECK(chain == reference);
  vesko::ComponentVector work;
  vesko::orderComponent(start, work);
  FUZZ_CHECK(work.members() == chain);
  for (size_t p = 0; p < chain.size(); ++p) FUZZ_CHECK(work.positionOf(chain[p]) == p);

  // The component's members, in add order.
  std::vector<ImageSignature*> members;
  for (ImageSignature* r : g.records)
    if (g.component[r->loadSeq] == g.component[start.loadSeq]) members.push_back(r);
  std::vector<ImageSignature*> sorted = chain;
  std::sort(sorted.begin(), sorted.end(),
            [](const ImageSignature* a, const ImageSignature* b) { return a->loadSeq < b->loadSeq; });
  FUZZ_CHECK(sorted == members);

  // First the comparator-first member (add order among equals), then each
  // step takes a candidate with the shortest link to the placed members.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const ImageSignature* a, const ImageSignature* b) { return vesko::inGroupBefore(*a, *b); });
  FUZZ_CHECK(chain[0] == sorted[0]);
  for (size_t p = 1; p < chain.size(); ++p) {
    const uint32_t taken = linkTo(*chain[p], chain, p);
    FUZZ_CHECK(taken < kNoLink);
    for (size_t c = p + 1; c < chain.size(); ++c) FUZZ_CHECK(linkTo(*chain[c], chain, p) >= taken);
  }
  return chain;
}

const vesko::MatchEntry* entryFor(const ImageSignature& r, const ImageSignature* partner) {
  for (const vesko::MatchEntry& e : r.matches)
    if (e.partner == partner) return &e;
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader in(data, size);
  Graph g;
  buildGraph(in, g);
  const size_t n = g.records.size();

  // Chain order of every component, started from its first picture in
  // initial order and again from its last-added one: the start must not
  // matter.
  std::vector<uint32_t> lastAdded(n, 0);
  for (uint32_t k = 0; k < n; ++k) lastAdded[g.component[k]] = k;
  std::vector<std::vector<ImageSignature*>> chains(n);  // by component id
  for (ImageSignature* r : g.initialOrder) {
    const uint32_t comp = g.component[r->loadSeq];
    if (!chains[comp].empty()) continue;
    chains[comp] = checkedChain(g, *r);
    ImageSignature& other = *g.records[lastAdded[comp]];
    if (&other != r) FUZZ_CHECK(checkedChain(g, other) == chains[comp]);
  }
  std::vector<size_t> chainPos(n);
  for (const auto& chain : chains)
    for (size_t p = 0; p < chain.size(); ++p) chainPos[chain[p]->loadSeq] = p;
  for (const auto& r : g.records) FUZZ_CHECK(r->groupLeader == nullptr);

  std::vector<ImageSignature*> result;
  if (g.list) {
    g.list->buildGroups();
    result = g.list->workingVector;
  } else {
    result = vesko::buildGroupsOver(g.initialOrder);
  }

  // Every picture exactly once.
  FUZZ_CHECK(result.size() == n);
  std::vector<size_t> pos(n, SIZE_MAX);
  for (size_t k = 0; k < n; ++k) {
    FUZZ_CHECK(result[k] != nullptr && result[k]->loadSeq < n);
    FUZZ_CHECK(g.records[result[k]->loadSeq] == result[k]);
    FUZZ_CHECK(pos[result[k]->loadSeq] == SIZE_MAX);
    pos[result[k]->loadSeq] = k;
  }
  auto at = [&](const ImageSignature* r) { return pos[r->loadSeq]; };

  // Group numbers 1, 2, 3, ... without gaps; components together, ordered by
  // their earliest picture in initial order, each opening a new group.
  std::vector<size_t> firstInitial(n, SIZE_MAX);
  for (size_t k = 0; k < n; ++k) {
    size_t& f = firstInitial[g.component[g.initialOrder[k]->loadSeq]];
    f = std::min(f, k);
  }
  std::vector<bool> componentDone(n, false);
  for (size_t k = 0; k < n; ++k) {
    const ImageSignature& r = *result[k];
    FUZZ_CHECK(r.groupLeader != nullptr);
    const uint32_t comp = g.component[r.loadSeq];
    const bool newComponent = k == 0 || comp != g.component[result[k - 1]->loadSeq];
    if (k == 0) FUZZ_CHECK(r.groupNo == 1);
    if (newComponent) {
      FUZZ_CHECK(!componentDone[comp]);
      componentDone[comp] = true;
      if (k > 0) {
        FUZZ_CHECK(r.groupNo == result[k - 1]->groupNo + 1);
        FUZZ_CHECK(firstInitial[comp] > firstInitial[g.component[result[k - 1]->loadSeq]]);
      }
      // A component begins with the first picture of its chain.
      FUZZ_CHECK(&r == chains[comp][0]);
    } else {
      FUZZ_CHECK(r.groupNo == result[k - 1]->groupNo || r.groupNo == result[k - 1]->groupNo + 1);
    }
  }

  // Groups and sub-groups.
  for (size_t begin = 0; begin < n;) {
    size_t end = begin;
    while (end < n && result[end]->groupNo == result[begin]->groupNo) ++end;
    if (end - begin == 1) {
      const ImageSignature& r = *result[begin];
      FUZZ_CHECK(r.subGroupNo == 0 && r.memberNo == 0 && r.groupLeader == &r);
    } else {
      FUZZ_CHECK(result[begin]->subGroupNo == 1);
      for (size_t k = begin + 1; k < end; ++k) {
        const uint32_t prev = result[k - 1]->subGroupNo, cur = result[k]->subGroupNo;
        FUZZ_CHECK(cur == prev || cur == prev + 1);
      }
    }
    for (size_t s = begin; s < end;) {
      size_t e = s;
      while (e < end && result[e]->subGroupNo == result[s]->subGroupNo) ++e;
      ImageSignature* leader = result[s];
      FUZZ_CHECK(leader->groupLeader == leader);
      if (e - s == 1) {
        FUZZ_CHECK(leader->memberNo == 0);
      } else {
        FUZZ_CHECK(leader->memberNo == 1);
        ptrdiff_t lastEntry = -1;
        for (size_t k = s + 1; k < e; ++k) {
          const ImageSignature& m = *result[k];
          FUZZ_CHECK(m.groupLeader == leader);
          FUZZ_CHECK(m.memberNo == k - s + 1);
          FUZZ_CHECK(chainPos[m.loadSeq] > chainPos[leader->loadSeq]);
          const vesko::MatchEntry* link = entryFor(*leader, &m);
          FUZZ_CHECK(link != nullptr && link->distance <= vesko::kSameDistance);
          // Members follow the leader's map order.
          FUZZ_CHECK(link - leader->matches.begin() > lastEntry);
          lastEntry = link - leader->matches.begin();
        }
      }
      // The leader took every same partner further on in the chain that was
      // not grouped yet.
      for (const vesko::MatchEntry& link : leader->matches) {
        if (link.distance > vesko::kSameDistance) continue;
        if (chainPos[link.partner->loadSeq] <= chainPos[leader->loadSeq]) continue;
        FUZZ_CHECK(at(link.partner) < s || link.partner->groupLeader == leader);
      }
      s = e;
    }
    begin = end;
  }

  // Sub-group leaders come in chain order; one opens a group exactly when it
  // has no near link to a picture grouped before it.
  for (size_t k = 1; k < n; ++k) {
    const ImageSignature& r = *result[k];
    if (r.groupLeader != &r) continue;
    const ImageSignature* prev = result[k - 1];
    if (g.component[prev->loadSeq] != g.component[r.loadSeq]) continue;
    const ImageSignature* prevLeader = prev->groupLeader;
    FUZZ_CHECK(chainPos[prevLeader->loadSeq] < chainPos[r.loadSeq]);
    bool nearEarlier = false;
    for (const vesko::MatchEntry& link : r.matches)
      nearEarlier = nearEarlier || (link.distance <= vesko::kNearDistance && at(link.partner) < k);
    FUZZ_CHECK((r.groupNo != prev->groupNo) == !nearEarlier);
  }
  return 0;
}
