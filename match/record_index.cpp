/*
 * Two open-addressing hash tables keyed by address: one numbers records in the order they were
 * added, the other holds plain membership. A slot is occupied only while its stamp equals the
 * table's current one, so clearing moves the stamp on and leaves the slots alone. Probing steps to
 * the next slot, wrapping round, and relies on a free slot to end it. Growing rebuilds the slots
 * from the dense member list.
 */
#include "match/record_index.h"

#include <algorithm>

namespace vesko {

size_t RecordIndex::slotOf(const ImageSignature* record) const {
  // Fibonacci hashing: the high bits of the product mix every address bit.
  const uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(record)) *
                     0x9E3779B97F4A7C15ull;
  return static_cast<size_t>(h >> shift_);
}

void RecordIndex::clear() {
  records_.clear();
  // Stamp 0 is reserved for slots never filled.
  if (++stamp_ == 0) {  // stamps wrapped: forget every slot once
    std::fill(stamps_.begin(), stamps_.end(), 0u);
    stamp_ = 1;
  }
}

uint32_t RecordIndex::find(const ImageSignature* record) const {
  // Before the first add there is no slot to probe, and the mask would wrap round.
  if (keys_.empty()) return kAbsent;
  const size_t mask = keys_.size() - 1;
  for (size_t s = slotOf(record);; s = (s + 1) & mask) {
    if (stamps_[s] != stamp_) return kAbsent;
    if (keys_[s] == record) return numbers_[s];
  }
}

bool RecordIndex::add(ImageSignature* record) {
  // Keeps at least half the slots free: with 64, the 33rd record (66 > 64) doubles them first.
  if ((records_.size() + 1) * 2 > keys_.size()) grow();
  const size_t mask = keys_.size() - 1;
  size_t s = slotOf(record);
  for (; stamps_[s] == stamp_; s = (s + 1) & mask)
    if (keys_[s] == record) return false;
  stamps_[s] = stamp_;
  keys_[s] = record;
  numbers_[s] = size();
  records_.push_back(record);
  return true;
}

void RecordIndex::grow() {
  const size_t capacity = keys_.empty() ? 64 : keys_.size() * 2;
  keys_.assign(capacity, nullptr);
  numbers_.assign(capacity, 0);
  stamps_.assign(capacity, 0);
  stamp_ = 1;
  shift_ = 64;
  // 64 slots give a shift of 58, so slotOf yields 0 to 63.
  for (size_t s = capacity; s > 1; s >>= 1) --shift_;
  const size_t mask = capacity - 1;
  // Numbers stay as they were, being positions in records_.
  for (uint32_t n = 0; n < size(); ++n) {
    size_t s = slotOf(records_[n]);
    while (stamps_[s] == stamp_) s = (s + 1) & mask;
    stamps_[s] = stamp_;
    keys_[s] = records_[n];
    numbers_[s] = n;
  }
}

size_t PointerSet::slotOf(const void* p) const {
  const uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)) * 0x9E3779B97F4A7C15ull;
  return static_cast<size_t>(h >> shift_);
}

void PointerSet::clear() {
  members_.clear();
  if (++stamp_ == 0) {  // stamps wrapped: forget every slot once
    std::fill(stamps_.begin(), stamps_.end(), 0u);
    stamp_ = 1;
  }
}

bool PointerSet::insert(const void* p) {
  // Must precede slotOf, since growing changes shift_.
  if ((members_.size() + 1) * 2 > keys_.size()) grow();
  const size_t mask = keys_.size() - 1;
  size_t s = slotOf(p);
  for (; stamps_[s] == stamp_; s = (s + 1) & mask)
    if (keys_[s] == p) return false;
  stamps_[s] = stamp_;
  keys_[s] = p;
  members_.push_back(p);
  return true;
}

void PointerSet::grow() {
  const size_t capacity = keys_.empty() ? 16 : keys_.size() * 2;
  keys_.assign(capacity, nullptr);
  stamps_.assign(capacity, 0);
  stamp_ = 1;
  shift_ = 64;
  for (size_t s = capacity; s > 1; s >>= 1) --shift_;
  const size_t mask = capacity - 1;
  // Members are distinct, so only a free slot is sought.
  for (const void* p : members_) {
    size_t s = slotOf(p);
    while (stamps_[s] == stamp_) s = (s + 1) & mask;
    stamps_[s] = stamp_;
    keys_[s] = p;
  }
}

}  // namespace vesko
