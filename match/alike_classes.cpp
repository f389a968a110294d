// The all-pairs pass of a run with its alike records gathered into classes:
// one member of each class stands for all of it in the pass, and its matches
// are then spread over the members of every class it met.
#include "match/alike_classes.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <numeric>
#include <utility>

#include "match/pair_matching.h"
#include "platform/workers.h"
#include "signature/orientations.h"

namespace vesko {

namespace {

void countMatches(ImageSignature& r, const MatchMap& map) {
  r.sameCount = r.nearCount = r.weakCount = 0;
  for (const MatchEntry& e : map) r.addClassCount(e.distance);
}

// The distance of a record from a record with equal fields.
uint32_t ownDistance(const ImageSignature& r, bool oriented) {
  return oriented ? orientedDistance(r, r, kLargestTurnedDistance) : r.distanceTo(r);
}

// The earlier pass's knowledge in the positions of this one: a position is
// settled when one of the records it stands for has a group; the hits of two
// groups hold for every two positions standing for their records, and two
// positions of one group (a reference file and a record with equal fields)
// are at the distance of a record from itself.
KnownPairs knownPairsOf(const EarlierPairs& earlier, const std::vector<ImageSignature*>& records,
                        const std::vector<uint32_t>& passPos, bool oriented) {
  KnownPairs known;
  known.settled.assign(records.size(), 0);
  // (group, position) for every record with a group, once each.
  std::vector<std::pair<uint32_t, uint32_t>> held;
  const size_t given = std::min(earlier.groupOf.size(), passPos.size());
  for (size_t k = 0; k < given; ++k)
    if (earlier.groupOf[k] != kNoGroup) {
      held.emplace_back(earlier.groupOf[k], passPos[k]);
      known.settled[passPos[k]] = 1;
    }
  if (held.empty()) return known;
  std::sort(held.begin(), held.end());
  held.erase(std::unique(held.begin(), held.end()), held.end());
  const auto positionsOf = [&held](uint32_t group) {
    const auto from = std::lower_bound(held.begin(), held.end(), std::make_pair(group, 0u));
    auto to = from;
    while (to != held.end() && to->first == group) ++to;
    return std::make_pair(from, to);
  };
  const auto add = [&](uint32_t p, uint32_t q, uint32_t d) {
    if (p == q || (records[p]->isReference && records[q]->isReference)) return;
    known.hits.push_back({std::min(p, q), std::max(p, q), d});
  };
  for (const KnownPairs::Hit& h : earlier.hits) {
    const auto [aFrom, aTo] = positionsOf(h.first);
    if (aFrom == aTo) continue;
    const auto [bFrom, bTo] = positionsOf(h.second);
    for (auto a = aFrom; a != aTo; ++a)
      for (auto b = bFrom; b != bTo; ++b) add(a->second, b->second, h.distance);
  }
  for (size_t s = 0; s < held.size();) {
    size_t e = s + 1;
    while (e < held.size() && held[e].first == held[s].first) ++e;
    if (e - s > 1) {
      const uint32_t d = ownDistance(*records[held[s].second], oriented);
      if (d <= kLargestMatchDistance)
        for (size_t a = s; a < e; ++a)
          for (size_t b = a + 1; b < e; ++b) add(held[a].second, held[b].second, d);
    }
    s = e;
  }
  std::sort(known.hits.begin(), known.hits.end(),
            [](const KnownPairs::Hit& a, const KnownPairs::Hit& b) {
              return a.first != b.first ? a.first < b.first : a.second < b.second;
            });
  known.hits.erase(std::unique(known.hits.begin(), known.hits.end(),
                               [](const KnownPairs::Hit& a, const KnownPairs::Hit& b) {
                                 return a.first == b.first && a.second == b.second;
                               }),
                   known.hits.end());
  return known;
}

// Every hit of the pass over `records`, from their maps before they are
// spread over the classes: each pair once, by ascending positions.
std::vector<KnownPairs::Hit> hitsOf(const std::vector<ImageSignature*>& records,
                                    const std::vector<uint32_t>& passPos) {
  std::vector<KnownPairs::Hit> hits;
  for (size_t p = 0; p < records.size(); ++p) {
    const size_t from = hits.size();
    for (const MatchEntry& e : records[p]->matches) {
      const uint32_t q = passPos[e.partner->initialPosition];
      if (q > p) hits.push_back({static_cast<uint32_t>(p), q, e.distance});
    }
    std::sort(hits.begin() + static_cast<std::ptrdiff_t>(from), hits.end(),
              [](const KnownPairs::Hit& a, const KnownPairs::Hit& b) {
                return a.second < b.second;
              });
  }
  return hits;
}

}  // namespace

bool sameDistanceFields(const ImageSignature& a, const ImageSignature& b) {
  return a.distanceFields() == b.distanceFields() && a.turned == b.turned;
}

std::vector<std::unique_ptr<AlikeClass>> matchAllPairsAlike(const std::vector<ImageSignature*>& v,
                                                            unsigned workers, bool oriented,
                                                            uint64_t* measuredPairs,
                                                            const EarlierPairs* earlier,
                                                            PassPairs* found) {
  if (measuredPairs) *measuredPairs = 0;
  // The pass over `records`, where passPos[k] is the position among them of
  // the record standing for v[k].
  auto pass = [&](const std::vector<ImageSignature*>& records,
                  const std::vector<uint32_t>& passPos) {
    KnownPairs known;
    if (earlier) known = knownPairsOf(*earlier, records, passPos, oriented);
    const PairScanFields::Kernel kernel = PairScanFields::fastestKernel();
    const uint64_t measured =
        oriented ? matchAllPairsOrientedParallel(records, workers, kernel, true, &known)
                 : matchAllPairsParallel(records, workers, kernel, true, &known);
    if (measuredPairs) *measuredPairs = measured;
    if (found) {
      found->groupOf = passPos;
      found->hits = hitsOf(records, passPos);
    }
  };
  const size_t n = v.size();
  std::vector<uint32_t> ownPositions(n);
  for (size_t k = 0; k < n; ++k) {
    v[k]->initialPosition = static_cast<uint32_t>(k);
    v[k]->alike = nullptr;
    ownPositions[k] = static_cast<uint32_t>(k);
  }

  // 1. Every record's first equal record: sort positions by hash, then look
  // for equal fields within each run of one hash (a run holds one set of
  // equal records but for a collision). A reference file stays alone: the
  // members of a class match one another, and two reference files are never
  // matched; so only the other records are looked at, and a run with a
  // hundred new files against a large library costs no more than they do.
  std::vector<uint32_t> firstOf(n);
  std::vector<uint32_t> classSize(n, 0);
  size_t distinct = 0;
  std::vector<uint32_t> byHash;
  byHash.reserve(n);
  for (size_t k = 0; k < n; ++k) {
    if (!v[k]->isReference) {
      byHash.push_back(static_cast<uint32_t>(k));
      continue;
    }
    firstOf[k] = static_cast<uint32_t>(k);
    classSize[k] = 1;
    ++distinct;
  }
  std::vector<uint64_t> hashes(n);
  {
    // On every worker: a large run spends more on these hashes than on the
    // rest of this step.
    constexpr size_t kChunk = 4096;
    std::atomic<size_t> next{0};
    runOnWorkers(std::min<size_t>(workerCount(workers), byHash.size() / kChunk + 1), [&](unsigned) {
      for (size_t from; (from = next.fetch_add(kChunk)) < byHash.size();)
        for (size_t t = from; t < std::min(byHash.size(), from + kChunk); ++t)
          hashes[byHash[t]] = distanceFieldsHash(*v[byHash[t]]);
    });
  }
  std::sort(byHash.begin(), byHash.end(), [&hashes](uint32_t a, uint32_t b) {
    return hashes[a] != hashes[b] ? hashes[a] < hashes[b] : a < b;
  });
  const size_t hashed = byHash.size();
  std::vector<uint32_t> runFirsts;
  for (size_t s = 0; s < hashed;) {
    size_t e = s + 1;
    while (e < hashed && hashes[byHash[e]] == hashes[byHash[s]]) ++e;
    runFirsts.clear();
    for (size_t t = s; t < e; ++t) {
      const uint32_t k = byHash[t];  // ascending position within the run
      uint32_t first = k;
      for (uint32_t f : runFirsts)
        if (sameDistanceFields(*v[f], *v[k])) {
          first = f;
          break;
        }
      if (first == k) {
        runFirsts.push_back(k);
        ++distinct;
      }
      firstOf[k] = first;
      ++classSize[first];
    }
    s = e;
  }
  if (distinct == n) {
    pass(v, ownPositions);
    return {};
  }

  // 2. The classes, and the pass over one member of each (the first by
  // position, so the members measured keep their relative order).
  std::vector<std::unique_ptr<AlikeClass>> classes;
  std::vector<AlikeClass*> classOf(n, nullptr);  // by the first member's position
  std::vector<ImageSignature*> firsts;
  firsts.reserve(distinct);
  std::vector<uint32_t> passPos(n);  // becomes the first member's place among `firsts`
  for (size_t k = 0; k < n; ++k) {
    const uint32_t first = firstOf[k];
    if (first == k) {
      passPos[k] = static_cast<uint32_t>(firsts.size());
      firsts.push_back(v[k]);
    }
    passPos[k] = passPos[first];
    if (classSize[first] < 2) continue;
    if (first == k) {
      classes.push_back(std::make_unique<AlikeClass>());
      classOf[k] = classes.back().get();
      classOf[k]->members.reserve(classSize[k]);
      classOf[k]->distance =
          oriented ? orientedDistance(*v[k], *v[k], kLargestTurnedDistance)
                   : v[k]->distanceTo(*v[k]);
    }
    classOf[first]->members.push_back(v[k]);
  }
  for (const auto& cls : classes) {
    if (cls->distance > kLargestMatchDistance) {
      // Records that would not match even one another: nothing to share.
      // Equal fields always give 0; this keeps the pass exact regardless.
      pass(v, ownPositions);
      return {};
    }
  }
  std::vector<uint32_t>().swap(ownPositions);
  pass(firsts, passPos);

  // 3. Each measured record's matches with every member of the classes it
  // met, in map order; a class keeps them once for all its members.
  std::vector<MatchEntry> entries;
  for (ImageSignature* r : firsts) {
    const uint32_t k = r->initialPosition;
    AlikeClass* const own = classOf[k];
    bool spread = false;
    for (const MatchEntry& e : r->matches)
      if (classOf[e.partner->initialPosition]) spread = true;
    if (spread) {
      entries.clear();
      for (const MatchEntry& e : r->matches) {
        const AlikeClass* other = classOf[e.partner->initialPosition];
        if (!other) {
          entries.push_back(e);
          continue;
        }
        for (ImageSignature* m : other->members) entries.push_back({e.distance, m});
      }
      std::sort(entries.begin(), entries.end(), [](const MatchEntry& a, const MatchEntry& b) {
        return a.distance != b.distance ? a.distance < b.distance
                                        : a.partner->initialPosition < b.partner->initialPosition;
      });
      r->matches.assignSorted(std::vector<MatchEntry>(entries.begin(), entries.end()));
    }
    if (!own) {
      if (spread) countMatches(*r, r->matches);
      continue;
    }
    own->outside.assignSorted(
        std::vector<MatchEntry>(r->matches.begin(), r->matches.end()));
    r->matches.clear();
    const uint32_t alikeOthers = static_cast<uint32_t>(own->members.size() - 1);
    for (ImageSignature* m : own->members) {
      m->alike = own;
      countMatches(*m, own->outside);
      m->addClassCount(own->distance, alikeOthers);
    }
  }
  return classes;
}

}  // namespace vesko
