#pragma once
// What the directory listing tests share: a filter that keeps every name,
// and the names of a listing in a fixed order.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dir_search.h"

namespace vesko::test {

using Names = std::vector<std::string>;

inline bool everyName(std::string_view) { return true; }

// The listing comes in the system's order; the tests compare it sorted.
inline Names sortedNames(const std::vector<DirEntry>& entries) {
  Names out;
  for (const DirEntry& e : entries) out.push_back(e.name);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace vesko::test
