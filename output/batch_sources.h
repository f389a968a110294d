#pragma once
// The sources the copy and move lines of one listing have named, so that a
// file named twice (the same name given twice, two names of one file) is
// copied or moved once.
#include <cstdint>
#include <set>
#include <string>
#include <utility>

namespace vesko {

class BatchSources {
 public:
  // True when `path` names a file that an earlier call took; otherwise
  // takes it and returns false. A regular file is known by its device and
  // file number where the system gives them (links followed, so hard and
  // symbolic links to one file are one source); anything else, a missing
  // file included, by its path as written. An empty path (a record of a
  // file that could not be loaded) names no file: never seen before, and
  // not taken.
  bool seenBefore(const std::string& path);

 private:
  std::set<std::pair<uint64_t, uint64_t>> files_;  // device, file number
  std::set<std::string> paths_;
};

}  // namespace vesko
