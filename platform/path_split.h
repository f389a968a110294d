#pragma once
// Where a path's directory ends, by the rules of the system's file names.
#include <cstddef>
#include <string_view>

namespace vesko {

// The length of the directory prefix of `path`: up to and including its last
// separator, 0 when it has none. '/' and '\' separate directories on every
// system; on Windows a ':' ends a drive ("C:x.jpg"), and the path is stepped
// by characters of the process's code page, so that the trail byte of a
// double-byte character is never taken for a '\'. Elsewhere paths are bytes
// in no particular encoding, and a ':' is part of a name.
size_t directoryPrefixLength(std::string_view path);

}  // namespace vesko
