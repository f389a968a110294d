#pragma once
// The identities of many paths at once, looked up on several threads: the
// run looks up each of its files once and hands the result to every pass
// that needs it.
#include <cstdint>
#include <vector>

#include "platform/file_identity.h"

namespace vesko {

// What the look-up of one path found: `identified` when it is a regular
// file, whose identity `identity` then holds.
struct PathIdentity {
  FileIdentity identity;
  bool identified = false;
};

// The look-up of a run's paths: what it found for each path, in their
// order, and the time it began (nanoseconds since 1970), before which any
// change it saw was made.
struct PathIdentities {
  int64_t startNs = 0;
  std::vector<PathIdentity> found;
};

// regularFileIdentity of every path, in the order of `paths`, on up to
// `workers` threads (0: one per hardware thread).
PathIdentities lookUpIdentities(const std::vector<const char*>& paths, unsigned workers);

}  // namespace vesko
