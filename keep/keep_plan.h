#pragma once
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
  // The units are whole groups (--keep-near): a group, not each of its
  // sub-groups, keeps one picture in place.
  bool wholeGroups = false;
};

}  // namespace vesko
