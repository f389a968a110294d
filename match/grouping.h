#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "match/record_index.h"
#include "signature/distance_rules.h"
#include "signature/image_signature.h"

namespace vesko {

// The class bounds come from signature/distance_rules.h: a sub-group leader
// takes along its partners at kSameDistance or less, a link at kNearDistance
// or less keeps a picture in the current group.

// Link distance of a chain candidate with no link to any placed picture.
inline constexpr uint32_t kNoLink = 100000;

// One connected component: its members in order (ascending loadSeq after
// collectComponent, chain order after orderComponent) together with each
// member's position, so that "where does this partner stand" is a lookup.
// Also the reusable work space of the grouping pass: its storage is kept
// from one component to the next.
class ComponentVector {
 public:
  static constexpr size_t npos = SIZE_MAX;

  size_t size() const { return members_.size(); }
  ImageSignature* operator[](size_t position) const { return members_[position]; }
  const std::vector<ImageSignature*>& members() const { return members_; }
  // Position of a member; npos for a record outside the component.
  size_t positionOf(const ImageSignature* record) const {
    const uint32_t number = index_.find(record);
    return number == RecordIndex::kAbsent ? npos : positionOfNumber_[number];
  }

 private:
  friend void collectComponent(ImageSignature& picture, ComponentVector& component);
  friend void orderComponent(ImageSignature& picture, ComponentVector& component);

  // Sets members_ and positions from numberAt_.
  void placeNumbers();
  void exchange(size_t p, size_t q);

  RecordIndex index_;                      // member -> number (discovery order)
  std::vector<uint32_t> numberAt_;         // position -> number
  std::vector<uint32_t> positionOfNumber_; // number -> position
  std::vector<ImageSignature*> members_;   // position -> member
  std::vector<uint32_t> linkDistance_;     // position -> D of the chain ordering
  std::vector<ImageSignature*> stack_;     // collection work stack
  PointerSet placedClasses_;               // classes with a placed member
};

// Grouping of one picture: alone when it has no partners, else its whole
// connected component (chain order, groups, sub-groups). Appends the grouped
// pictures to `result`; may advance `groupCounter`. Does nothing when the
// picture is grouped already. `work` is scratch space that may be reused.
void groupComponent(ImageSignature& picture, std::vector<ImageSignature*>& result,
                    uint32_t& groupCounter, ComponentVector& work);

// The picture and everything reachable from it through `matches` (any stored
// distance), in ascending loadSeq (the record's add order stands in for its
// address, so the result does not vary between runs).
void collectComponent(ImageSignature& picture, ComponentVector& component);

// The picture's connected component in chain order: the first member under
// inGroupBefore, then repeatedly the candidate with the shortest link to the
// placed members (lowest position on a tie), which is exchanged with the
// picture standing at the next position. Keeps every candidate's link
// distance current as members are placed: O(links + n^2) for n members.
// Needs symmetric maps (every link in both pictures' maps with one distance).
void orderComponent(ImageSignature& picture, ComponentVector& component);
void orderComponent(ImageSignature& picture, std::vector<ImageSignature*>& component);

// Makes component[position] the leader of sub-group `subGroupNo` of group
// `groupNo`, takes along its ungrouped partners at kSameDistance or less that
// stand after it in the component, and appends all of them to `result`.
void formSubGroup(const ComponentVector& component, size_t position, uint32_t groupNo,
                  uint32_t subGroupNo, std::vector<ImageSignature*>& result);

// True when some match at kNearDistance or less names a grouped picture (any
// group, earlier groups of the same component included).
bool hasNearGroupedPartner(const ImageSignature& picture);

// In-group comparator: flatChroma clear first, then larger area, sameCount,
// sameCount+nearCount, all matches, fileSize.
bool inGroupBefore(const ImageSignature& a, const ImageSignature& b);

// The whole pass over pictures in initial order: sets every picture's group
// fields and returns the pictures in result order.
std::vector<ImageSignature*> buildGroupsOver(const std::vector<ImageSignature*>& initialOrder);

}  // namespace vesko
