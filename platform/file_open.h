#pragma once
#include <cstddef>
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

// A regular file open for reading through the system's own calls, without
// a stdio stream: the load pass reads each file whole, and a stream would
// cost a buffer, a copy and more system calls per file.
struct RawFile {
  intptr_t handle = -1;  // the descriptor (POSIX) or HANDLE (Windows); -1: none
  uint64_t size = 0;     // taken when the file was opened
};

// Opens `path` for reading as openRegularFile does (the same look-up first,
// the same refusal of anything but a regular file, the same test seam) and
// takes its size. False, with nothing open, when that fails.
bool openRawFile(const char* path, RawFile& file);

// Reads up to `bytes` bytes from the file's current position into `into`,
// going on after short reads until `bytes` are read or the file ends.
// Returns the bytes read; `failed` is set when the system reported a read
// error (the bytes read before it are still counted).
size_t readRawFile(RawFile& file, uint8_t* into, size_t bytes, bool& failed);

// Closes the file (nothing when none is open).
void closeRawFile(RawFile& file);

// The size in bytes of the open file behind `f`, in 64 bits on every system
// (a `long` offset is 32 bits on Windows). False when it cannot be read.
bool openFileSize(FILE* f, uint64_t& size);

// The size in bytes of the regular file at `path` (links followed), after
// nativePath(); 0 for anything else and for a path that cannot be looked up.
uint64_t regularFileSize(const char* path);

}  // namespace vesko
