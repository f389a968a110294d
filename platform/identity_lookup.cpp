/*
 * Looks up the file identity of many paths in parallel. Threads claim ranges of 64 paths from one
 * shared counter and write each result into the slot of its own path, so the order holds without a
 * lock.
 */
#include "platform/identity_lookup.h"

#include <algorithm>
#include <atomic>

#include "platform/file_times.h"
#include "platform/workers.h"

namespace vesko {

namespace {

constexpr size_t kIdentityChunk = 64;  // paths a thread looks up at a time

}  // namespace

PathIdentities lookUpIdentities(const std::vector<const char*>& paths, unsigned workers) {
  PathIdentities result;
  const UnixTime now = fileTimeToUnixTime(currentFileTime());
  result.startNs = now.seconds * 1000000000 + now.nanoseconds;
  result.found.resize(paths.size());
  std::vector<PathIdentity>& found = result.found;
  std::atomic<size_t> next{0};
  // 130 paths give at most 130 / 64 + 1 = 3 threads; the + 1 leaves one for a short or empty list.
  runOnWorkers(std::min<size_t>(workerCount(workers), paths.size() / kIdentityChunk + 1),
               [&](unsigned) {
                 for (size_t from; (from = next.fetch_add(kIdentityChunk)) < paths.size();)
                   for (size_t i = from; i < std::min(paths.size(), from + kIdentityChunk); ++i)
                     found[i].identified = regularFileIdentity(paths[i], found[i].identity);
               });
  return result;
}

}  // namespace vesko
