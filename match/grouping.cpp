#include "match/grouping.h"

#include "match/alike_classes.h"

#include <algorithm>
#include <utility>

namespace vesko {

namespace {

// Closing a group that holds one single picture: that picture is alone, so it
// has no sub-group number either.
void applyLonePictureRule(uint32_t subGroups, const std::vector<ImageSignature*>& result) {
  if (subGroups == 1 && !result.empty() && result.back()->memberNo == 0)
    result.back()->subGroupNo = 0;
}

}  // namespace

void ComponentVector::placeNumbers() {
  const size_t n = numberAt_.size();
  members_.resize(n);
  positionOfNumber_.resize(n);
  for (size_t p = 0; p < n; ++p) {
    members_[p] = index_.record(numberAt_[p]);
    positionOfNumber_[numberAt_[p]] = static_cast<uint32_t>(p);
  }
}

void ComponentVector::exchange(size_t p, size_t q) {
  std::swap(members_[p], members_[q]);
  std::swap(numberAt_[p], numberAt_[q]);
  std::swap(linkDistance_[p], linkDistance_[q]);
  positionOfNumber_[numberAt_[p]] = static_cast<uint32_t>(p);
  positionOfNumber_[numberAt_[q]] = static_cast<uint32_t>(q);
}

void collectComponent(ImageSignature& picture, ComponentVector& component) {
  // Explicit stack: components can hold a hundred thousand records. The index
  // is both the visited mark and the member list. A class comes in whole
  // when its first member is met, and one member on the stack walks the
  // matches they share.
  RecordIndex& index = component.index_;
  auto& stack = component.stack_;
  index.clear();
  stack.clear();
  auto reach = [&index, &stack](ImageSignature* r) {
    if (!index.add(r)) return;
    stack.push_back(r);
    if (r->alike)
      for (ImageSignature* m : r->alike->members) index.add(m);
  };
  reach(&picture);
  while (!stack.empty()) {
    const ImageSignature* r = stack.back();
    stack.pop_back();
    for (const MatchEntry& e : storedMatches(*r)) reach(e.partner);
  }
  const uint32_t n = index.size();
  component.numberAt_.resize(n);
  for (uint32_t k = 0; k < n; ++k) component.numberAt_[k] = k;
  std::stable_sort(component.numberAt_.begin(), component.numberAt_.end(),
                   [&index](uint32_t a, uint32_t b) {
                     return index.record(a)->loadSeq < index.record(b)->loadSeq;
                   });
  component.placeNumbers();
}

void orderComponent(ImageSignature& picture, ComponentVector& component) {
  collectComponent(picture, component);
  // Members in loadSeq order go into a collection ordered by inGroupBefore in
  // which equivalent entries go after existing ones: a stable sort.
  const RecordIndex& index = component.index_;
  std::stable_sort(component.numberAt_.begin(), component.numberAt_.end(),
                   [&index](uint32_t a, uint32_t b) {
                     return inGroupBefore(*index.record(a), *index.record(b));
                   });
  component.placeNumbers();

  // Chain ordering. D[c] is the shortest link from the candidate at position c
  // to any placed member; since every link stands in both maps, placing a
  // member and walking its own map once lowers exactly the right D values.
  const size_t n = component.size();
  auto& D = component.linkDistance_;
  D.assign(n, kNoLink);
  // The members of a class share their matches: once one of them is placed,
  // placing another would lower no D any further.
  auto& placedClasses = component.placedClasses_;
  placedClasses.clear();
  auto lower = [&component, &D](size_t p, const ImageSignature* partner, uint32_t distance) {
    const size_t q = component.positionOf(partner);
    if (q != ComponentVector::npos && q > p && distance < D[q]) D[q] = distance;
  };
  auto place = [&](size_t p) {
    const ImageSignature& r = *component[p];
    if (r.alike) {
      if (!placedClasses.insert(r.alike)) return;
      for (const ImageSignature* m : r.alike->members) lower(p, m, r.alike->distance);
    }
    for (const MatchEntry& e : storedMatches(r)) lower(p, e.partner, e.distance);
  };
  if (n > 0) place(0);
  for (size_t p = 1; p < n; ++p) {
    size_t chosen = ComponentVector::npos;
    uint32_t best = kNoLink;
    for (size_t c = p; c < n; ++c) {
      if (D[c] < best) {
        best = D[c];
        chosen = c;
        if (best == 0) break;  // nothing lies below; the lowest position wins ties
      }
    }
    if (chosen != ComponentVector::npos && chosen != p) component.exchange(p, chosen);
    place(p);
  }
}

void orderComponent(ImageSignature& picture, std::vector<ImageSignature*>& out) {
  ComponentVector component;
  orderComponent(picture, component);
  out = component.members();
}

void formSubGroup(const ComponentVector& component, size_t position, uint32_t groupNo,
                  uint32_t subGroupNo, std::vector<ImageSignature*>& result) {
  ImageSignature& leader = *component[position];
  leader.groupNo = groupNo;
  leader.subGroupNo = subGroupNo;
  leader.groupLeader = &leader;
  leader.memberNo = 1;
  result.push_back(&leader);
  uint32_t members = 1;
  forEachMatch(leader, [&](const MatchEntry& e) {
    if (e.distance > kSameDistance) return false;  // matches come by ascending distance
    ImageSignature& partner = *e.partner;
    if (partner.groupLeader) return true;
    const size_t q = component.positionOf(&partner);
    if (q == ComponentVector::npos || q <= position) return true;
    partner.groupLeader = &leader;
    partner.groupNo = groupNo;
    partner.subGroupNo = subGroupNo;
    partner.memberNo = ++members;
    result.push_back(&partner);
    return true;
  });
  if (members == 1) leader.memberNo = 0;
}

bool hasNearGroupedPartner(const ImageSignature& picture) {
  bool found = false;
  forEachMatch(picture, [&found](const MatchEntry& e) {
    if (e.distance > kNearDistance) return false;  // matches come by ascending distance
    found = e.partner->groupLeader != nullptr;
    return !found;
  });
  return found;
}

bool inGroupBefore(const ImageSignature& a, const ImageSignature& b) {
  if (a.flatChroma != b.flatChroma) return a.flatChroma < b.flatChroma;
  const uint32_t areaA = a.jpegWidth * a.jpegHeight;
  const uint32_t areaB = b.jpegWidth * b.jpegHeight;
  if (areaA != areaB) return areaA > areaB;
  if (a.sameCount != b.sameCount) return a.sameCount > b.sameCount;
  const uint32_t sameNearA = a.sameCount + a.nearCount;
  const uint32_t sameNearB = b.sameCount + b.nearCount;
  if (sameNearA != sameNearB) return sameNearA > sameNearB;
  const uint32_t allA = sameNearA + a.weakCount;
  const uint32_t allB = sameNearB + b.weakCount;
  if (allA != allB) return allA > allB;
  return a.fileSize > b.fileSize;
}

void groupComponent(ImageSignature& picture, std::vector<ImageSignature*>& result,
                    uint32_t& groupCounter, ComponentVector& work) {
  if (picture.groupLeader) return;
  if (!hasPartners(picture)) {
    picture.groupLeader = &picture;
    picture.groupNo = groupCounter;
    picture.subGroupNo = 0;
    picture.memberNo = 0;
    result.push_back(&picture);
    return;
  }
  orderComponent(picture, work);
  uint32_t subGroups = 0;
  for (size_t j = 0; j < work.size(); ++j) {
    ImageSignature& m = *work[j];
    if (m.groupLeader) continue;  // taken along by an earlier leader
    if (j > 0 && !hasNearGroupedPartner(m)) {
      applyLonePictureRule(subGroups, result);
      ++groupCounter;
      subGroups = 0;
    }
    ++subGroups;
    formSubGroup(work, j, groupCounter, subGroups, result);
  }
  applyLonePictureRule(subGroups, result);
}

std::vector<ImageSignature*> buildGroupsOver(const std::vector<ImageSignature*>& initialOrder) {
  std::vector<ImageSignature*> result;
  result.reserve(initialOrder.size());
  uint32_t groupCounter = 0;
  ComponentVector work;
  for (ImageSignature* picture : initialOrder) {
    if (picture->groupLeader) continue;
    ++groupCounter;
    groupComponent(*picture, result, groupCounter, work);
  }
  return result;
}

}  // namespace vesko
