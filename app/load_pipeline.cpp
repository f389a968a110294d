// The load pass: reading, decoding and signature building of many files at
// once, with every result handed back strictly in command-line order.
#include "app/load_pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "image/jpeg_loader.h"
#include "platform/clock.h"

namespace vesko {

namespace {

// Ends a file's dealings with its gate on every way out of loadFile, after
// the picture and the decoder are gone: frees a buffer larger than the gate
// keeps, then releases the reservations.
struct TicketRelease {
  LoadTicket* ticket;
  std::vector<uint8_t>& buffer;
  ~TicketRelease() {
    if (!ticket || !ticket->gate) return;
    if (buffer.capacity() > ticket->gate->keepBytes()) std::vector<uint8_t>().swap(buffer);
    ticket->releaseAll();
  }
};

uint64_t waitedSoFar(const LoadTicket* ticket) { return ticket ? ticket->waitTicks : 0; }

}  // namespace

void loadFile(const char* path, std::vector<uint8_t>& buffer, bool useScaledDecode,
              LoadedFile& result, LoadTicket* ticket) {
  const TicketRelease releaseAtEnd{ticket, buffer};
  result = LoadedFile{};
  result.path = path;
  buffer.clear();
  // The step timings count the work, not the waits at the gate.
  const uint64_t w0 = waitedSoFar(ticket);
  const uint64_t t0 = tickCounter();
  result.readOk = readFileInto(path, buffer, ticket);
  const uint64_t t1 = tickCounter();
  const uint64_t w1 = waitedSoFar(ticket);
  result.readTicks = (t1 - t0) - (w1 - w0);

  DecodeOutcome decoded;
  if (result.readOk) {
    decoded = decodeJpegFile(path, buffer.data(), buffer.size(), useScaledDecode, ticket);
    result.decodeTicks = (tickCounter() - t1) - (waitedSoFar(ticket) - w1);
  }
  result.messages = std::move(decoded.messages);
  result.fatal = decoded.fatal;
  result.fileSize = static_cast<uint32_t>(buffer.size());

  // A file libjpeg gave up on has no picture, so it gets the record of an
  // unreadable file.
  if (decoded.image) {
    result.hasImage = true;
    result.jpegWidth = decoded.image->jpegWidth;
    result.jpegHeight = decoded.image->jpegHeight;
    result.bitsPerPixel = decoded.image->bitmap.bitsPerPixel;
  }
  // The record takes the only handle: the picture and its pixels are freed
  // as soon as the signature is computed.
  const uint64_t t3 = tickCounter();
  result.record = SignatureHandle(new ImageSignature(std::move(decoded.image), result.fileSize));
  result.signatureTicks = tickCounter() - t3;
}

unsigned effectiveWorkers(unsigned workers) {
  if (workers != 0) return workers;
  return std::max(1u, std::thread::hardware_concurrency());
}

namespace {

// How many files a worker may start beyond the one awaiting its commit, per
// worker. A finished result is small (the record and a few lines of text):
// the pictures and file bytes live only inside the worker that loads them.
constexpr size_t kWindowPerWorker = 4;

// One finished file waiting for its turn, or what its loading threw.
struct Slot {
  LoadedFile file;
  std::exception_ptr failure;
  bool ready = false;
};

class OrderedLoader {
 public:
  // Starts up to `threads` workers. Starts stop at the first that fails for
  // want of threads or memory; the workers already running carry the whole
  // pass, and the window stays as planned (a finished result is small).
  OrderedLoader(const std::vector<const char*>& paths, unsigned threads, bool useScaledDecode,
                const LoadLimits& limits, const ThreadStart& startThread)
      : paths_(paths), useScaledDecode_(useScaledDecode), window_(threads * kWindowPerWorker),
        gate_(limits.budget, limits.keepBytes), slots_(window_) {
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

  // Waits for file k (files are taken 0, 1, 2, ...), frees its slot for a
  // later file and returns it; rethrows what its loading threw.
  LoadedFile take(size_t k) {
    Slot taken;
    {
      std::unique_lock lock(mutex_);
      Slot& slot = slots_[k % window_];
      resultReady_.wait(lock, [&] { return slot.ready; });
      taken = std::move(slot);
      slot = Slot{};
      committed_ = k + 1;
    }
    roomReady_.notify_all();
    if (taken.failure) std::rethrow_exception(taken.failure);
    return std::move(taken.file);
  }

 private:
  void work() {
    // This worker's load buffer: it keeps its storage for the next file
    // unless a file made it larger than the gate keeps.
    std::vector<uint8_t> buffer;
    for (;;) {
      size_t i;
      // Nothing may leave the thread: what loading a file throws, even on
      // its way into the gate, is handed to the commit of that file.
      Slot done;
      bool begun = false;
      {
        std::unique_lock lock(mutex_);
        roomReady_.wait(lock, [&] {
          return stop_ || next_ >= paths_.size() || next_ < committed_ + window_;
        });
        if (stop_ || next_ >= paths_.size()) return;
        i = next_++;
        // Under the same lock that hands out the indices, so files begin at
        // the gate in ascending order and only one file is ever the oldest.
        try {
          gate_.begin(i);
          begun = true;
        } catch (...) {
          done.failure = std::current_exception();
        }
      }
      if (begun) {
        LoadTicket ticket;
        ticket.gate = &gate_;
        ticket.index = i;
        try {
          loadFile(paths_[i], buffer, useScaledDecode_, done.file, &ticket);
        } catch (...) {
          done.file = LoadedFile{};
          done.failure = std::current_exception();
        }
        gate_.end(i);
      }
      done.ready = true;
      {
        std::lock_guard lock(mutex_);
        slots_[i % window_] = std::move(done);
      }
      resultReady_.notify_one();
    }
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
  const size_t window_;
  LoadGate gate_;  // bounds the large allocations of the files loading at once
  std::mutex mutex_;
  std::condition_variable roomReady_;    // a worker may start another file
  std::condition_variable resultReady_;  // a file finished
  std::vector<Slot> slots_;              // file i waits in slot i % window_
  size_t next_ = 0;                      // first file no worker has taken
  size_t committed_ = 0;                 // files handed back so far
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace

bool loadInOrder(const std::vector<const char*>& paths, unsigned workers, bool useScaledDecode,
                 std::vector<uint8_t>& buffer, const LoadCommit& commit,
                 const LoadLimits& limits, const ThreadStart& startThread) {
  const size_t threads = std::min<size_t>(effectiveWorkers(workers), paths.size());
  if (threads > 1) {
    // Later files may already be loading when a commit ends the pass: the
    // loader's destructor stops the workers and waits for them.
    OrderedLoader loader(paths, static_cast<unsigned>(threads), useScaledDecode, limits,
                         startThread);
    if (loader.workerCount() > 0) {
      for (size_t k = 0; k < paths.size(); ++k) {
        LoadedFile file = loader.take(k);
        if (!commit(file)) return false;
      }
      return true;
    }
  }
  LoadedFile file;
  for (const char* path : paths) {
    loadFile(path, buffer, useScaledDecode, file);
    if (!commit(file)) return false;
  }
  return true;
}

}  // namespace vesko
