#pragma once
// Whether a file lies inside a folder that holds a given marker file.

namespace vesko {

// True when the folder holding the file at `path` (as nativePath() gives
// it), or any folder above it up to the root of its file system, holds an
// entry named `marker`. The folders are the real ones: links and ".." in
// the path are resolved by the system first. False when the file's folder
// cannot be resolved.
bool insideMarkedFolder(const char* path, const char* marker);

}  // namespace vesko
