#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace vesko {

// Bounds the memory that files loading at the same time hold in their large
// transient allocations: the decoded bitmap, the whole-picture coefficient
// buffer of a multi-scan file, and the bytes of a file too large for a
// worker's own buffer. Each is reserved here before it is made and released
// when the file is done.
//
// The oldest file is the lowest index begun and not ended (a file lower than
// every file loading, or any file while none is, counts as the oldest too).
// The gate keeps, at every moment,
//
//   bytes in use <= max(budget, bytes held by the oldest file):
//
// the budget is passed only by a file larger than the budget on its own, and
// then no other file holds anything until it is done. The rules:
//
// 1. A reservation of a file other than the oldest is granted only when it
//    fits in what is left of the budget, and not while the oldest file waits
//    (the oldest one first; a file that already holds bytes may still take
//    what fits, so that it can finish and give them back).
// 2. A reservation of the oldest file is granted when it fits, or when no
//    other file holds anything. Otherwise it waits for the others to finish.
// 3. A reservation the file will keep while it reserves again (its file
//    buffer, before the bitmap) waits until its file is the oldest, which it
//    then stays until it ends.
//
// So a file other than the oldest makes one reservation, its last, and never
// waits holding bytes: the files the oldest waits for are all running and
// give their bytes back when done, and nothing they do waits for the oldest.
// The oldest is never held up by a file that waits, so there is no deadlock,
// each file is served once it is the oldest at the latest, and one worker
// never waits. A file gives back what it holds before it ends (the loader's
// ticket does); bytes still held at its end count as another file's until
// they are released.
//
// A caller that makes two plain reservations for one file while it is not
// the oldest may wait holding the first. When every file other than the
// oldest that holds bytes is waiting like that, nothing could ever be given
// back, so the oldest goes ahead anyway: the bytes in use then exceed the
// bound above by what those files hold (never more than the budget) rather
// than stop. The loader's ticket never does this.
class LoadGate {
 public:
  LoadGate(uint64_t budgetBytes, uint64_t keepBytes);
  LoadGate(const LoadGate&) = delete;
  LoadGate& operator=(const LoadGate&) = delete;

  // File `index` starts loading. Files begin in ascending index order.
  void begin(size_t index);
  // File `index` is done; it no longer counts as loading.
  void end(size_t index);
  // File `index` gives back `bytes` of what it holds and is done: release
  // and end in one step.
  void releaseAndEnd(size_t index, uint64_t bytes);
  // Waits as described above, then adds `bytes` to what file `index` holds.
  // `moreToFollow`: the file reserves again while it holds these bytes
  // (rule 3). Returns the ticks spent waiting.
  uint64_t acquire(size_t index, uint64_t bytes, bool moreToFollow = false);
  // File `index` gives back `bytes` of what it holds.
  void release(size_t index, uint64_t bytes);

  uint64_t budget() const { return budget_; }
  // A worker keeps a file buffer of up to this many bytes for the next file;
  // larger file buffers are reserved and freed after their file.
  uint64_t keepBytes() const { return keepBytes_; }

  uint64_t inUse() const;
  uint64_t peakInUse() const;
  // Reservations waiting right now.
  size_t waiting() const;

 private:
  // All below with mutex_ held.
  bool isOldest(size_t index) const;
  bool oldestWaits() const;
  uint64_t heldBy(size_t index) const;
  // Whether every file other than `index` that holds bytes is waiting here.
  bool othersHoldOnlyWhileWaiting(size_t index) const;
  bool mayGo(size_t index, uint64_t bytes, bool moreToFollow) const;
  // Whether a waiting reservation may now be served.
  bool releaseLocked(size_t index, uint64_t bytes);
  bool endLocked(size_t index);

  const uint64_t budget_;
  const uint64_t keepBytes_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  // The files loading: loadingFlags_[k] tells whether file firstLoading_ + k
  // is; the first flag is always set (files begin in ascending order, so
  // only the front moves on as files end).
  std::deque<bool> loadingFlags_;
  size_t firstLoading_ = 0;
  // Files holding bytes, and how many: about one per file loading at once.
  std::vector<std::pair<size_t, uint64_t>> held_;
  std::multiset<size_t> waiters_;    // the file of each waiting reservation
  uint64_t inUse_ = 0;
  uint64_t peak_ = 0;
};

// What one file reserved at a gate. Without a gate nothing is reserved and
// nothing waits (the one-thread load).
struct LoadTicket {
  LoadGate* gate = nullptr;
  size_t index = 0;
  uint64_t held = 0;       // bytes reserved so far
  uint64_t waitTicks = 0;  // time spent waiting at the gate

  // Reserves the file's last allocations (the decoder's bitmap and
  // coefficient buffer); nothing more is reserved while they are held.
  void reserve(uint64_t bytes);
  // Reserves a file buffer of `bytes` when it is larger than the gate keeps;
  // the file reserves its bitmap after it.
  void reserveFileBuffer(uint64_t bytes);
  // Releases everything held.
  void releaseAll();
  // Set by a caller that ends the file right after releasing it: the
  // release then ends the file at the gate too, in the same step.
  bool endOnRelease = false;
};

}  // namespace vesko
