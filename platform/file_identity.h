#pragma once
#include <cstdint>
#include <cstdio>

namespace vesko {

// What tells one file apart from another and shows whether it changed: its
// size, its last-write and change times and, where the system has them, the
// device and file number (two names of one file, hard links included, share
// both).
struct FileIdentity {
  uint64_t size = 0;
  // Last-write time in nanoseconds since 1 January 1970 UTC, at the
  // resolution the file system keeps (100 ns on Windows).
  int64_t writeTimeNs = 0;
  // Change time in nanoseconds since 1970 UTC: on POSIX st_ctime, which any
  // write or change of the file's times or attributes sets to the current
  // time and no program can set back; on Windows the ChangeTime of the
  // file's basic information (100 ns; programs may set it; 0 where the
  // file system keeps none).
  int64_t changeTimeNs = 0;
  uint64_t device = 0;  // st_dev, or the volume serial number on Windows
  uint64_t fileNo = 0;  // st_ino, or the file index on Windows
  bool hasFileNo = false;  // false where the system gave no file number
};

// The identity of the regular file at `path` (links followed, the path as
// nativePath() gives it). False for anything that is not a regular file or
// cannot be looked up; `id` is then left as it was.
bool regularFileIdentity(const char* path, FileIdentity& id);

// The identity of the open file behind `f`. False when it cannot be read.
bool openFileIdentity(FILE* f, FileIdentity& id);

// True when both identities carry file numbers and name the same file.
inline bool sameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.hasFileNo && b.hasFileNo && a.device == b.device && a.fileNo == b.fileNo;
}

}  // namespace vesko
