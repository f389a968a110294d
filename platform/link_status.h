#pragma once

namespace vesko {

// True when the name `path` (as nativePath() gives it) is itself a symbolic
// link, whatever it points to; false for anything else and for a name that
// cannot be looked up. On Windows any reparse point that is a name of
// another file (a symbolic link or a junction) counts.
bool isSymbolicLink(const char* path);

}  // namespace vesko
