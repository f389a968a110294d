#pragma once
#include <vector>

#include "platform/identity_lookup.h"

namespace vesko {

// One file argument of the run, in load order: its path and whether --ref
// named it, and whether a wildcard search found it (rather than a name).
struct RunFile {
  const char* path = nullptr;
  bool reference = false;
  bool found = false;
};

// The files of a run with every file that --ref names kept once: each
// other naming of it, as a file argument or by another --ref, is left out,
// and the one kept (the first naming, where it stands) is a reference file.
// Two names are one file when the system gives both the same device and
// file number (links and different spellings of a path), otherwise when the
// texts are equal. Files that no --ref names stay as they are, named twice
// too. Looks up the files (on up to `workers` threads, 0 one per hardware
// thread) only when some are reference files; `identities` then gets what
// the look-up found for each file kept, in the order of the result, and its
// `found` is left empty otherwise.
std::vector<RunFile> referencesOnce(const std::vector<RunFile>& files, unsigned workers,
                                    PathIdentities& identities);

}  // namespace vesko
