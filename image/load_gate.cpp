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
  if (loadingFlags_.empty()) firstLoading_ = index;
  // Files begin in ascending order, so the flags mostly grow at the back
  // only; an index out of that order is kept all the same.
  for (; index < firstLoading_; --firstLoading_) loadingFlags_.push_front(false);
  while (firstLoading_ + loadingFlags_.size() <= index) loadingFlags_.push_back(false);
  loadingFlags_[index - firstLoading_] = true;
}

bool LoadGate::endLocked(size_t index) {
  if (index >= firstLoading_ && index < firstLoading_ + loadingFlags_.size()) {
    loadingFlags_[index - firstLoading_] = false;
    while (!loadingFlags_.empty() && !loadingFlags_.front()) {
      loadingFlags_.pop_front();
      ++firstLoading_;
    }
  }
  // Another file may now be the oldest.
  return !waiters_.empty();
}

void LoadGate::end(size_t index) {
  bool wake;
  {
    std::lock_guard lock(mutex_);
    wake = endLocked(index);
  }
  if (wake) changed_.notify_all();
}

void LoadGate::releaseAndEnd(size_t index, uint64_t bytes) {
  bool wake;
  {
    std::lock_guard lock(mutex_);
    wake = releaseLocked(index, bytes);
    wake = endLocked(index) || wake;
  }
  if (wake) changed_.notify_all();
}

bool LoadGate::isOldest(size_t index) const {
  return loadingFlags_.empty() || index <= firstLoading_;
}

bool LoadGate::oldestWaits() const { return !waiters_.empty() && isOldest(*waiters_.begin()); }

uint64_t LoadGate::heldBy(size_t index) const {
  for (const auto& [file, bytes] : held_)
    if (file == index) return bytes;
  return 0;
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
  auto it = held_.begin();
  while (it != held_.end() && it->first != index) ++it;
  if (it == held_.end()) held_.emplace_back(index, bytes);
  else it->second += bytes;
  peak_ = std::max(peak_, inUse_);
  // A grant after a wait may end the oldest file's wait, which lets younger
  // files that fit go on.
  const bool wake = waits && !waiters_.empty();
  lock.unlock();
  if (wake) changed_.notify_all();
  return waited;
}

bool LoadGate::releaseLocked(size_t index, uint64_t bytes) {
  auto it = held_.begin();
  while (it != held_.end() && it->first != index) ++it;
  if (it == held_.end()) return false;
  const uint64_t given = std::min(bytes, it->second);
  it->second -= given;
  if (it->second == 0) {
    *it = held_.back();
    held_.pop_back();
  }
  inUse_ -= given;
  return !waiters_.empty();
}

void LoadGate::release(size_t index, uint64_t bytes) {
  bool wake;
  {
    std::lock_guard lock(mutex_);
    wake = releaseLocked(index, bytes);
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
  if (gate && endOnRelease) {
    gate->releaseAndEnd(index, held);
    endOnRelease = false;
  } else if (gate && held > 0) {
    gate->release(index, held);
  }
  held = 0;
}

}  // namespace vesko
