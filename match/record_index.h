#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "signature/image_signature.h"

namespace vesko {

// Numbers records 0, 1, 2, ... in the order they are added and finds a
// record's number in constant expected time (open addressing on the
// address). clear() is constant time, so one index serves many small
// components in a row without rescanning its table.
class RecordIndex {
 public:
  static constexpr uint32_t kAbsent = UINT32_MAX;

  void clear();
  uint32_t size() const { return static_cast<uint32_t>(records_.size()); }
  // The number of `record`, or kAbsent.
  uint32_t find(const ImageSignature* record) const;
  // Adds `record` as the next number when it is absent. True when added.
  bool add(ImageSignature* record);
  ImageSignature* record(uint32_t number) const { return records_[number]; }

 private:
  size_t slotOf(const ImageSignature* record) const;
  void grow();

  std::vector<ImageSignature*> records_;  // by number
  std::vector<const ImageSignature*> keys_;
  std::vector<uint32_t> numbers_;
  std::vector<uint32_t> stamps_;  // a slot is in use when its stamp is stamp_
  uint32_t stamp_ = 1;
  unsigned shift_ = 64;  // 64 - log2(table size)
};

// A set of pointers of any kind with a constant-time clear(), for the
// classes met while one component is ordered: one set serves every
// component of a run without rescanning its table.
class PointerSet {
 public:
  void clear();
  // Adds `p`; true when it was not in the set.
  bool insert(const void* p);

 private:
  size_t slotOf(const void* p) const;
  void grow();

  std::vector<const void*> keys_;
  std::vector<uint32_t> stamps_;  // a slot is in use when its stamp is stamp_
  std::vector<const void*> members_;  // in insertion order, to grow the table
  uint32_t stamp_ = 1;
  unsigned shift_ = 64;
};

}  // namespace vesko
