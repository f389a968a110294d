#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vesko {

// What --keep decided for the pictures of the result order: one entry per
// picture, in that order.
struct KeepPlan {
  // The picture its sub-group (or, with --keep-near, its group) keeps.
  std::vector<uint8_t> keeper;
  // The picture a quarantine sets aside: a non-keeper of a sub-group that
  // acts. Never a keeper, a reference file or a file that another picture
  // keeps through a link.
  std::vector<uint8_t> setAside;
  // A picture that takes part but is neither kept nor set aside, whatever
  // else holds: a file inside a quarantine folder, or (--keep-near) one
  // that is not near its keeper.
  std::vector<uint8_t> apart;
  // The position of the keeper of each picture's unit; kNoKeeper for a
  // picture that takes no part, and for every member of a unit with no
  // picture that can be kept.
  std::vector<size_t> keeperOf;
  // The units are whole groups (--keep-near): a group, not each of its
  // sub-groups, keeps one picture in place.
  bool wholeGroups = false;
};

inline constexpr size_t kNoKeeper = static_cast<size_t>(-1);

// The mark that JSON lines show for a picture that takes part in --keep.
enum class KeepMark : uint8_t {
  kept,     // "keep":true
  notKept,  // "keep":false
  neither,  // "keep":null: stays in place, yet is not the unit's keeper
};

}  // namespace vesko
