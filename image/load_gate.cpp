#include "image/load_gate.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/workers.h"

namespace vesko {

LoadGate::LoadGate(uint64_t budgetBytes, uint64_t keepBytes)
    : budget_(budgetBytes), keepBytes_(keepBytes) {
  // Every file passes here several times: with many small files the
  // workers meet at the lock thousands of times a second.
  spinBeforeSleeping(mutex_);
}

void LoadGate::begin(size_t index) {
  std::lock_guard lock(mutex_);
  loading_.insert(index);
}

void LoadGate::end(size_t index) {
  bool wake;
  {
    std::lock_guard lock(mutex_);
    loading_.erase(index);
    // Another file may now be the oldest.
    wake = !waiters_.empty();
  }
  if (wake) changed_.notify_all();
}

bool LoadGate::isOldest(size_t index) const {
  return loading_.empty() || index <= *loading_.begin();
}

bool LoadGate::oldestWaits() const { return !waiters_.empty() && isOldest(*waiters_.begin()); }

uint64_t LoadGate::heldBy(size_t index) const {
  const auto it = held_.find(index);
  return it == held_.end() ? 0 : it->second;
}

bool LoadGate::othersHoldOnlyWhileWaiting(size_t index) const {
  for (const auto& [file, bytes] : held_)
    if (file != index && waiters_.count(file) == 0) return false;
  return true;
}

bool LoadGate::mayGo(size_t index, uint64_t bytes, bool moreToFollow) const {
  const bool fits = bytes <= budget_ - std::min(inUse_, budget_);
  if (isOldest(index))
    return fits || inUse_ == heldBy(index) || othersHoldOnlyWhileWaiting(index);
  if (moreToFollow || !fits) return false;
  return heldBy(index) > 0 || !oldestWaits();
}

uint64_t LoadGate::acquire(size_t index, uint64_t bytes, bool moreToFollow) {
  if (bytes == 0) return 0;
  std::unique_lock lock(mutex_);
  uint64_t waited = 0;
  const bool waits = !mayGo(index, bytes, moreToFollow);
  if (waits) {
    const auto self = waiters_.insert(index);
    // The oldest file may be waiting for bytes this file holds; with this
    // file waiting too it may have to go ahead.
    changed_.notify_all();
    const uint64_t t0 = tickCounter();
    changed_.wait(lock, [&] { return mayGo(index, bytes, moreToFollow); });
    waited = tickCounter() - t0;
    waiters_.erase(self);
  }
  inUse_ += bytes;
  held_[index] += bytes;
  peak_ = std::max(peak_, inUse_);
  // A grant after a wait may end the oldest file's wait, which lets younger
  // files that fit go on.
  const bool wake = waits && !waiters_.empty();
  lock.unlock();
  if (wake) changed_.notify_all();
  return waited;
}

void LoadGate::release(size_t index, uint64_t bytes) {
  bool wake;
  {
    std::lock_guard lock(mutex_);
    const auto it = held_.find(index);
    if (it == held_.end()) return;
    const uint64_t given = std::min(bytes, it->second);
    it->second -= given;
    if (it->second == 0) held_.erase(it);
    inUse_ -= given;
    wake = !waiters_.empty();
  }
  if (wake) changed_.notify_all();
}

uint64_t LoadGate::inUse() const {
  std::lock_guard lock(mutex_);
  return inUse_;
}

uint64_t LoadGate::peakInUse() const {
  std::lock_guard lock(mutex_);
  return peak_;
}

size_t LoadGate::waiting() const {
  std::lock_guard lock(mutex_);
  return waiters_.size();
}

void LoadTicket::reserve(uint64_t bytes) {
  if (!gate || bytes == 0) return;
  waitTicks += gate->acquire(index, bytes);
  held += bytes;
}

void LoadTicket::reserveFileBuffer(uint64_t bytes) {
  if (!gate || bytes <= gate->keepBytes()) return;
  waitTicks += gate->acquire(index, bytes, true);
  held += bytes;
}

void LoadTicket::releaseAll() {
  if (gate && held > 0) gate->release(index, held);
  held = 0;
}

}  // namespace vesko
