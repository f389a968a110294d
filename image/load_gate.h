#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>

namespace vesko {

// Bounds the memory that files loading at the same time hold in their large
// transient allocations: the decoded bitmap, the whole-picture coefficient
// buffer of a multi-scan file, and the bytes of a file too large for a
// worker's own buffer. Each is reserved here before it is made and released
// when the file is done.
//
// A reservation waits while the bytes in use plus the request exceed the
// budget, unless it comes from the oldest file still loading (the lowest
// index begun and not ended): that file always goes ahead. So the file the
// ordered commit waits for is never held up, waiting files cannot block one
// another, and one worker never waits. The bytes in use stay at most the
// budget plus what the oldest file holds.
class LoadGate {
 public:
  LoadGate(uint64_t budgetBytes, uint64_t keepBytes);
  LoadGate(const LoadGate&) = delete;
  LoadGate& operator=(const LoadGate&) = delete;

  // File `index` starts loading. Files begin in ascending index order.
  void begin(size_t index);
  // File `index` is done; it no longer counts as loading.
  void end(size_t index);
  // Waits as described above, then adds `bytes` to the bytes in use.
  // Returns the ticks spent waiting.
  uint64_t acquire(size_t index, uint64_t bytes);
  void release(uint64_t bytes);

  uint64_t budget() const { return budget_; }
  // A worker keeps a file buffer of up to this many bytes for the next file;
  // larger file buffers are reserved and freed after their file.
  uint64_t keepBytes() const { return keepBytes_; }

  uint64_t inUse() const;
  uint64_t peakInUse() const;
  // Reservations waiting right now.
  size_t waiting() const;

 private:
  const uint64_t budget_;
  const uint64_t keepBytes_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::set<size_t> loading_;
  uint64_t inUse_ = 0;
  uint64_t peak_ = 0;
  size_t waiting_ = 0;
};

// What one file reserved at a gate. Without a gate nothing is reserved and
// nothing waits (the one-thread load).
struct LoadTicket {
  LoadGate* gate = nullptr;
  size_t index = 0;
  uint64_t held = 0;       // bytes reserved so far
  uint64_t waitTicks = 0;  // time spent waiting at the gate

  void reserve(uint64_t bytes);
  // Reserves a file buffer of `bytes` when it is larger than the gate keeps.
  void reserveFileBuffer(uint64_t bytes);
  // Releases everything held.
  void releaseAll();
};

}  // namespace vesko
