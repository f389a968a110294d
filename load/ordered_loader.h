#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "load/load_file.h"

namespace vesko {

// Called once per path, strictly in the order of `paths`, on the calling
// thread. Returning false stops the pass: no later path is handed over.
using LoadCommit = std::function<bool(LoadedFile&)>;

// Memory limits of a load on several threads.
struct LoadLimits {
  // Bytes that files loading at once may hold in bitmaps, coefficient
  // buffers and large file buffers (the oldest file loading may exceed it).
  uint64_t budget = uint64_t{2} << 30;
  // A worker keeps a file buffer of up to this size for its next file.
  uint64_t keepBytes = uint64_t{64} << 20;
  // Finished files waiting for their commit behind a slower earlier file:
  // while those hold `resultBytes` or more (counted by resultBytes()),
  // workers begin no file but the one the commit awaits. The workers may
  // then still finish the files they have, and the file the commit awaits
  // may still begin, so the waiting results stay below resultBytes plus
  // one result per worker and one more. No file begins `resultCount` or
  // more places after the one the commit awaits.
  uint64_t resultBytes = uint64_t{64} << 20;
  size_t resultCount = size_t{1} << 17;
};

// Test seam: what the workers of a threaded loadInOrder do, reported on
// their own threads. The calls that report counts are made with the
// loader's lock held and must not wait for the loader.
struct LoadWatch {
  // A worker is about to load file `index`, the `order`-th file to begin
  // (from 0; a test may hold the file there).
  std::function<void(size_t index, size_t order)> loading;
  // File `index` is done and waits for its commit, with the results now
  // waiting (this one included) and their bytes.
  std::function<void(size_t index, size_t waitingFiles, uint64_t waitingBytes)> finished;
  // A worker has no file it may start: it waits for room, or ends when
  // every file is begun.
  std::function<void(size_t waitingFiles, uint64_t waitingBytes)> idle;
};

// Starts one loading thread running `body`. Empty: std::thread itself. Tests
// put a start in its place that fails the way std::thread does when the
// system has no thread or memory left for it (std::system_error,
// std::bad_alloc).
using ThreadStart = std::function<std::thread(std::function<void()> body)>;

// Loads every path with loadFile and hands the results to `commit` in order.
// With one worker everything runs on the calling thread with `buffer`; with
// more, that many threads load files, each with a load buffer of its own,
// sharing one gate over `limits`. A file that takes long holds up only its
// own commit: the others go on loading behind it, as far as the results
// waiting for their commit stay within `limits`. The threads look up the
// size of every file first, and large files begin ahead of their turn (up
// to about a thousand places), so that the pass does not end with one
// large file loading alone. When threads cannot be started, the pass goes
// on with those that could; with none, on the calling thread as with one
// worker. The commits are the same either way. Returns false when a commit
// returned false. `withTurned`, `hook` and `formats` are
// passed to every loadFile.
bool loadInOrder(const std::vector<const char*>& paths, unsigned workers, bool useScaledDecode,
                 std::vector<uint8_t>& buffer, const LoadCommit& commit,
                 const LoadLimits& limits = LoadLimits{}, const ThreadStart& startThread = {},
                 const LoadWatch* watch = nullptr, bool withTurned = false,
                 const DecodedPictureHook& hook = {}, FormatSet formats = kJpegOnly);

}  // namespace vesko
