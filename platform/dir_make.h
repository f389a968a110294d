#pragma once
// Making the folder a report is written into, and the current directory. Paths are in
// argument form (nativePath()): on Windows '\' separates directories as well
// as '/'; elsewhere a '\' is part of a name.
#include <string>

namespace vesko {

// Creates the one directory `path` (its parent must exist). False when it
// cannot be created, also when something already stands there.
bool makeDirectory(const char* path);

// The process's current directory with '/' (or on Windows '\') separators
// as the system gives it; empty when it cannot be read.
std::string currentDirectory();

// Whether the path names a place without the current directory: it begins
// with '/' (POSIX), or with a drive and a separator or two separators
// (Windows).
bool isAbsolutePath(const std::string& path);

}  // namespace vesko
