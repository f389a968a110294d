#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace vesko {

// Returns the path the operating system needs for a path the run keeps
// (platform/path_split.h, toArgumentForm): on POSIX systems the same bytes,
// '/' alone separating directories and a '\' being part of a name.
std::string nativePath(const char* path);

// Opens a file with fopen semantics ("rb", "rt", ...) after nativePath().
// Only regular files (links followed) are opened: a directory, FIFO, socket
// or device yields nullptr, as does a file that cannot be opened.
FILE* openRegularFile(const char* path, const char* mode);

// For tests only, null in the program: when set, openRegularFile calls it
// with the path after the file's type is looked up and before it is opened,
// so that a test can put something else in the file's place at that moment.
extern void (*openAfterLookupSeam)(const char* path);

// The size in bytes of the open file behind `f`, in 64 bits on every system
// (a `long` offset is 32 bits on Windows). False when it cannot be read.
bool openFileSize(FILE* f, uint64_t& size);

// The size in bytes of the regular file at `path` (links followed), after
// nativePath(); 0 for anything else and for a path that cannot be looked up.
uint64_t regularFileSize(const char* path);

}  // namespace vesko
