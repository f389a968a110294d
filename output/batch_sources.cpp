/*
 * Remembers the sources taken so far in two sets, where an insertion that fails marks a repeat.
 */
#include "output/batch_sources.h"

#include "platform/file_identity.h"

namespace vesko {

bool BatchSources::seenBefore(const std::string& path) {
  if (path.empty()) return false;
  FileIdentity id;
  if (regularFileIdentity(path.c_str(), id) && id.hasFileNo)
    return !files_.emplace(id.device, id.fileNo).second;
  return !paths_.insert(path).second;
}

}  // namespace vesko
