#include "image/load_gate.h"

#include <algorithm>

#include "platform/clock.h"

namespace vesko {

LoadGate::LoadGate(uint64_t budgetBytes, uint64_t keepBytes)
    : budget_(budgetBytes), keepBytes_(keepBytes) {}

void LoadGate::begin(size_t index) {
  std::lock_guard lock(mutex_);
  loading_.insert(index);
}

void LoadGate::end(size_t index) {
  bool wake;
  {
    std::lock_guard lock(mutex_);
    const auto it = loading_.find(index);
    // Only the end of the oldest file can let a waiting file become oldest.
    wake = it == loading_.begin() && waiting_ > 0;
    if (it != loading_.end()) loading_.erase(it);
  }
  if (wake) changed_.notify_all();
}

uint64_t LoadGate::acquire(size_t index, uint64_t bytes) {
  std::unique_lock lock(mutex_);
  // A file lower than every file loading (or one never begun while nothing
  // loads) counts as the oldest too.
  const auto mayGo = [&] {
    return bytes <= budget_ - std::min(inUse_, budget_) || loading_.empty() ||
           index <= *loading_.begin();
  };
  uint64_t waited = 0;
  if (!mayGo()) {
    ++waiting_;
    const uint64_t t0 = tickCounter();
    changed_.wait(lock, mayGo);
    waited = tickCounter() - t0;
    --waiting_;
  }
  inUse_ += bytes;
  peak_ = std::max(peak_, inUse_);
  return waited;
}

void LoadGate::release(uint64_t bytes) {
  bool wake;
  {
    std::lock_guard lock(mutex_);
    inUse_ -= std::min(bytes, inUse_);
    wake = waiting_ > 0;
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
  return waiting_;
}

void LoadTicket::reserve(uint64_t bytes) {
  if (!gate || bytes == 0) return;
  waitTicks += gate->acquire(index, bytes);
  held += bytes;
}

void LoadTicket::reserveFileBuffer(uint64_t bytes) {
  if (gate && bytes > gate->keepBytes()) reserve(bytes);
}

void LoadTicket::releaseAll() {
  if (gate && held > 0) gate->release(held);
  held = 0;
}

}  // namespace vesko
