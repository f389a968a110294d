#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vesko {

struct ImageSignature;

struct MatchEntry {
  uint32_t distance;         // 0 to kLargestMatchDistance
  ImageSignature* partner;   // non-owning
};

// Ordered multimap from distance to partner: ascending distance; a new entry
// goes after every existing entry of the same distance, so equal distances
// keep their insertion order. Held as one sorted array (16 bytes an entry).
class MatchMap {
 public:
  void insert(uint32_t distance, ImageSignature* partner);
  // Takes entries that are already in map order (used by bulk builders).
  void assignSorted(std::vector<MatchEntry> entries) { entries_ = std::move(entries); }
  bool empty() const { return entries_.empty(); }
  size_t size() const { return entries_.size(); }
  const MatchEntry* begin() const { return entries_.data(); }
  const MatchEntry* end() const { return entries_.data() + entries_.size(); }
  const MatchEntry& operator[](size_t i) const { return entries_[i]; }
  void clear() { std::vector<MatchEntry>().swap(entries_); }
  void reserve(size_t n) { entries_.reserve(n); }

 private:
  std::vector<MatchEntry> entries_;
};

}  // namespace vesko
