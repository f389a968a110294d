// The load pass: reading, decoding and signature building of many files at
// once, with every result handed back strictly in command-line order.
#include "load/ordered_loader.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "load/start_order.h"
#include "platform/file_open.h"
#include "platform/workers.h"

namespace vesko {

namespace {

constexpr size_t kStatChunk = 64;  // paths a worker looks up at a time
constexpr uint64_t kLargestSize = uint64_t{1} << 62;  // sizes beyond count as this

// A file's size, 0 when it has none or there is no memory for its name; only
// the start order depends on it (the load itself looks at the file again).
uint64_t sizeHint(const char* path) {
  try {
    return std::min(regularFileSize(path), kLargestSize);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

// One file not yet committed: once it is done, its result or what its
// loading threw.
struct Slot {
  LoadedFile file;
  std::exception_ptr failure;
  uint64_t bytes = 0;  // resultBytes of the file, once done
  bool begun = false;
  bool ready = false;
};

// The workers begin files in start order and hand each result to the
// calling thread, which takes them in command-line order. Every file is
// committed in the end:
// - the file the commit awaits is always a candidate until it begins, and
//   may begin whatever the waiting results hold; a commit wakes a worker
//   waiting for room whenever one may begin a file;
// - a file that has begun ends: the only wait inside it is at the gate,
//   whose progress needs no commit (see image/load_gate.h); a worker waits
//   for room only between files, holding nothing at the gate.
// The calling thread is woken only for the file it awaits, and a worker
// only when a file may begin (it wakes the next one if more may).
class OrderedLoader {
 public:
  // Starts up to `threads` workers. Starts stop at the first that fails for
  // want of threads or memory; the workers already running carry the whole
  // pass.
  OrderedLoader(const std::vector<const char*>& paths, unsigned threads, bool useScaledDecode,
                bool withTurned, const LoadLimits& limits, const ThreadStart& startThread,
                const LoadWatch* watch, const DecodedPictureHook& hook, FormatSet formats)
      : paths_(paths), useScaledDecode_(useScaledDecode), withTurned_(withTurned),
        hook_(hook), formats_(formats),
        plannedWorkers_(threads),
        resultBudget_(limits.resultBytes),
        resultCount_(std::clamp<size_t>(limits.resultCount, 1, paths.size())), watch_(watch),
        gate_(limits.budget, limits.keepBytes), keys_(paths.size()), begun_(paths.size()) {
    // Each file takes the lock twice on a worker and once on the calling
    // thread: with many small files it is held and taken very often.
    spinBeforeSleeping(mutex_);
    try {
      workers_.reserve(threads);  // so that no thread is left out of the list
      for (unsigned t = 0; t < threads; ++t) {
        auto body = [this] { work(); };
        workers_.push_back(startThread ? startThread(body) : std::thread(body));
      }
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
  }
  ~OrderedLoader() { stopAndJoin(); }
  OrderedLoader(const OrderedLoader&) = delete;
  OrderedLoader& operator=(const OrderedLoader&) = delete;

  size_t workerCount() const { return workers_.size(); }

  // Waits for file k (files are taken 0, 1, 2, ...), frees its slot and
  // returns it; rethrows what its loading threw. The results are moved out
  // of the loader a run at a time: every result already done behind the
  // awaited one comes along under the same lock, and they count as waiting
  // until the next call that has to take the lock, which accounts for the
  // commits made since.
  LoadedFile take(size_t k) {
    if (nextTaken_ < taken_.size()) return handOver(taken_[nextTaken_++]);
    taken_.clear();
    nextTaken_ = 0;
    bool wakeWorker;
    {
      std::unique_lock lock(mutex_);
      committed_ = k;
      waitingBytes_ -= takenBytes_;
      waitingFiles_ -= takenFiles_;
      takenBytes_ = 0;
      takenFiles_ = 0;
      // The candidates are set once the start order is (a commit needs a
      // file done, so only the first call comes before).
      if (startOrderSet_) admit();
      if (!nextReady()) {
        wakeIdleWorker();
        takerWaits_ = true;
        resultReady_.wait(lock, [&] { return nextReady(); });
        takerWaits_ = false;
      }
      if (slots_.empty() || !slots_.front().ready) std::rethrow_exception(shortage_);
      do {
        Slot& front = slots_.front();
        takenBytes_ += front.bytes;
        ++takenFiles_;
        taken_.push_back(std::move(front));
        slots_.pop_front();
        ++front_;
      } while (taken_.size() < kTakenRun && !slots_.empty() && slots_.front().ready);
      // The room the commits made lets one waiting worker go on; that one
      // wakes the next if room is left.
      wakeWorker = idleWorkers_ > 0 && pick() != kNone;
    }
    if (wakeWorker) roomReady_.notify_one();
    return handOver(taken_[nextTaken_++]);
  }

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);
  // Results moved out of the loader under one lock at most: few enough that
  // the room they hold is given back soon.
  static constexpr size_t kTakenRun = 64;

  static LoadedFile handOver(Slot& slot) {
    if (slot.failure) std::rethrow_exception(slot.failure);
    return std::move(slot.file);
  }

  // The heap order of the candidates: `a` begins after `b`.
  struct BeginsLater {
    const std::vector<int64_t>* keys;
    bool operator()(size_t a, size_t b) const { return beginsBefore(*keys, b, a); }
  };

  // All below with mutex_ held.
  //
  // Wakes a worker waiting for room when one may begin a file now.
  void wakeIdleWorker() {
    if (idleWorkers_ > 0 && pick() != kNone) roomReady_.notify_one();
  }
  // The file the commit awaits is done, or it cannot be begun any more.
  bool nextReady() const {
    if (!slots_.empty() && slots_.front().ready) return true;
    return shortage_ && (slots_.empty() || !slots_.front().begun);
  }
  // The file a worker may begin now, or kNone: the first candidate in start
  // order while the waiting results stay below their byte limit, otherwise
  // only the file the commit awaits.
  size_t pick() const {
    if (stop_ || candidates_ == 0) return kNone;
    if (waitingBytes_ < resultBudget_) return heap_.front();
    return front_ < admitted_ && !begun_[front_] ? front_ : kNone;
  }
  bool finishedStarting() const {
    return stop_ || (candidates_ == 0 && admitted_ >= paths_.size());
  }
  // Makes the next files in command-line order candidates, up to kMaxPull
  // of them and below the count limit: a file further on begins after these
  // (its pull is smaller than the distance), so the heap's first is the
  // first of all files in start order.
  void admit() {
    const size_t limit = std::min(paths_.size(), committed_ + resultCount_);
    while (candidates_ <= kMaxPull && admitted_ < limit) {
      heap_.push_back(admitted_++);
      std::push_heap(heap_.begin(), heap_.end(), BeginsLater{&keys_});
      ++candidates_;
    }
  }
  // File i begins. The file the commit awaits may begin out of heap order:
  // its entry stays until it comes first and is dropped then.
  void markBegun(size_t i) {
    begun_[i] = 1;
    --candidates_;
    while (!heap_.empty() && begun_[heap_.front()]) {
      std::pop_heap(heap_.begin(), heap_.end(), BeginsLater{&keys_});
      heap_.pop_back();
    }
    admit();
  }
  // Ends the pass for want of memory for the bookkeeping: no file begins any
  // more and the commit of the first file not begun rethrows `failure`.
  void runShort(std::exception_ptr failure, std::unique_lock<std::mutex>& lock) {
    shortage_ = std::move(failure);
    stop_ = true;
    const bool wakeTaker = takerWaits_;
    lock.unlock();
    if (wakeTaker) resultReady_.notify_one();
    roomReady_.notify_all();
  }

  // Looks up the size of every path, a chunk at a time, with the other
  // workers; the worker that finishes the last chunk sets the start order.
  void lookUpSizes() {
    const size_t n = paths_.size();
    for (size_t from; (from = sizesBegun_.fetch_add(kStatChunk)) < n;) {
      const size_t to = std::min(n, from + kStatChunk);
      for (size_t i = from; i < to; ++i) keys_[i] = static_cast<int64_t>(sizeHint(paths_[i]));
      if (sizesDone_.fetch_add(to - from) + (to - from) == n) setStartOrder();
    }
  }

  // keys_ holds the sizes; they become the start keys.
  void setStartOrder() {
    sizesToStartKeys(keys_, plannedWorkers_);
    std::unique_lock lock(mutex_);
    startOrderSet_ = true;
    try {
      admit();
    } catch (...) {
      runShort(std::current_exception(), lock);
      return;
    }
    lock.unlock();
    roomReady_.notify_all();
  }

  void work() {
    lookUpSizes();
    {
      std::unique_lock lock(mutex_);
      roomReady_.wait(lock, [&] { return startOrderSet_ || stop_; });
    }
    // This worker's load buffer: it keeps its storage for the next file
    // unless a file made it larger than the gate keeps.
    std::vector<uint8_t> buffer;
    // And its decoder, reset between files.
    JpegDecoder decoder;
    // The file this worker finished last, handed in under the lock that
    // picks its next file.
    Slot done;
    size_t doneIndex = kNone;
    for (;;) {
      size_t i, order;
      bool begun = false;
      bool wakeWorker;
      {
        std::unique_lock lock(mutex_);
        if (doneIndex != kNone) {
          handIn(doneIndex, done);
          done = Slot{};
          doneIndex = kNone;
        }
        i = pick();
        if (i == kNone) {
          if (watch_ && watch_->idle) watch_->idle(waitingFiles_, waitingBytes_);
          if (finishedStarting()) return;
          ++idleWorkers_;
          roomReady_.wait(lock, [&] { return finishedStarting() || (i = pick()) != kNone; });
          --idleWorkers_;
          if (i == kNone) {
            if (watch_ && watch_->idle) watch_->idle(waitingFiles_, waitingBytes_);
            return;
          }
        }
        try {
          while (slots_.size() <= i - front_) slots_.emplace_back();
          markBegun(i);
        } catch (...) {
          runShort(std::current_exception(), lock);
          return;
        }
        slots_[i - front_].begun = true;
        // Files enter the gate in the order they begin, under the lock that
        // picks them: that order is the gate's, so only one file is ever
        // the oldest.
        order = begunSoFar_++;
        try {
          gate_.begin(order);
          begun = true;
        } catch (...) {
          done.failure = std::current_exception();
        }
        wakeWorker = idleWorkers_ > 0 && pick() != kNone;
      }
      if (wakeWorker) roomReady_.notify_one();
      // Nothing may leave the thread: what loading a file throws, even on
      // its way into the gate, is handed to the commit of that file.
      if (begun) {
        if (watch_ && watch_->loading) watch_->loading(i, order);
        // The file's last release at the gate ends it there as well.
        LoadTicket ticket;
        ticket.gate = &gate_;
        ticket.index = order;
        ticket.endOnRelease = true;
        try {
          loadFile(paths_[i], buffer, useScaledDecode_, done.file, &ticket, withTurned_, &decoder,
                   hook_, formats_);
        } catch (...) {
          done.file = LoadedFile{};
          done.failure = std::current_exception();
        }
        if (ticket.endOnRelease) gate_.end(order);
      }
      done.bytes = resultBytes(done.file);
      done.begun = true;
      done.ready = true;
      doneIndex = i;
    }
  }

  // Puts the result of file i in its slot, with mutex_ held; wakes the
  // commit when it waits for this file (under the lock, as this worker may
  // go on to wait itself).
  void handIn(size_t i, Slot& done) {
    Slot& slot = slots_[i - front_];
    slot = std::move(done);
    waitingBytes_ += slot.bytes;
    ++waitingFiles_;
    if (watch_ && watch_->finished) watch_->finished(i, waitingFiles_, waitingBytes_);
    // Only the file the commit awaits is worth waking it for.
    if (takerWaits_ && i == front_) resultReady_.notify_one();
  }

  void stopAndJoin() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    roomReady_.notify_all();
    for (std::thread& t : workers_)
      if (t.joinable()) t.join();
    workers_.clear();
  }

  const std::vector<const char*>& paths_;
  const bool useScaledDecode_;
  const bool withTurned_;
  const DecodedPictureHook hook_;
  const FormatSet formats_;
  const unsigned plannedWorkers_;
  const uint64_t resultBudget_;
  const size_t resultCount_;
  const LoadWatch* const watch_;
  LoadGate gate_;  // bounds the large allocations of the files loading at once
  // Sizes, then start keys: files begin in ascending key order.
  std::vector<int64_t> keys_;
  std::atomic<size_t> sizesBegun_{0};
  std::atomic<size_t> sizesDone_{0};

  std::mutex mutex_;
  std::condition_variable roomReady_;    // a waiting worker may begin another file
  std::condition_variable resultReady_;  // the file the commit awaits is done
  bool startOrderSet_ = false;
  std::vector<char> begun_;   // file i has begun
  std::vector<size_t> heap_;  // the candidates (and files begun out of turn), a heap
  size_t candidates_ = 0;     // files in heap_ not begun
  size_t admitted_ = 0;       // files made candidates so far: 0 .. admitted_ - 1
  size_t begunSoFar_ = 0;     // the gate's index of the next file to begin
  // Every file from the one the commit awaits to the last begun, in order:
  // slots_[j] is file front_ + j. A deque, so that adding at the back and
  // taking at the front never move the others.
  std::deque<Slot> slots_;
  size_t front_ = 0;  // files moved out to the calling thread so far
  std::exception_ptr shortage_;  // no memory for the bookkeeping of a file to begin
  size_t committed_ = 0;         // files the commit is known to be done with
  size_t waitingFiles_ = 0;      // files done and not known committed
  uint64_t waitingBytes_ = 0;    // their resultBytes
  size_t takenFiles_ = 0;        // of those, files moved to taken_
  uint64_t takenBytes_ = 0;      // and their resultBytes
  size_t idleWorkers_ = 0;       // workers waiting for room
  bool takerWaits_ = false;      // the commit waits for file front_
  bool stop_ = false;
  std::vector<std::thread> workers_;
  // Only the calling thread's: the results moved out, and the next to hand
  // over.
  std::vector<Slot> taken_;
  size_t nextTaken_ = 0;
};

}  // namespace

bool loadInOrder(const std::vector<const char*>& paths, unsigned workers, bool useScaledDecode,
                 std::vector<uint8_t>& buffer, const LoadCommit& commit,
                 const LoadLimits& limits, const ThreadStart& startThread,
                 const LoadWatch* watch, bool withTurned, const DecodedPictureHook& hook,
                 FormatSet formats) {
  const size_t threads = std::min<size_t>(workerCount(workers), paths.size());
  if (threads > 1) {
    // Later files may already be loading when a commit ends the pass: the
    // loader's destructor stops the workers and waits for them.
    OrderedLoader loader(paths, static_cast<unsigned>(threads), useScaledDecode, withTurned,
                         limits, startThread, watch, hook, formats);
    if (loader.workerCount() > 0) {
      for (size_t k = 0; k < paths.size(); ++k) {
        LoadedFile file = loader.take(k);
        if (!commit(file)) return false;
      }
      return true;
    }
  }
  LoadedFile file;
  JpegDecoder decoder;
  for (const char* path : paths) {
    loadFile(path, buffer, useScaledDecode, file, nullptr, withTurned, &decoder,
             hook, formats);
    if (!commit(file)) return false;
  }
  return true;
}

}  // namespace vesko
