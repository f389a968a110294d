#pragma once
// A folder the tool writes into (the review page's), reached without ever
// following a link: a folder is opened only when it is a directory itself,
// its entries are reported as they stand (a link as a link, whatever it
// points to), and a file is only ever made new, so that a link put in its
// place fails the write instead of being written through. Names inside a
// folder are single names, never paths; the folder's own path is in
// argument form (nativePath()).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vesko {

// What stands at a name, the name itself looked at (a link is not followed).
// On Windows a symbolic link, a junction and every other reparse point that
// stands for another name count as links.
enum class EntryKind { missing, directory, file, link, other };

// The kind of what stands at `path`, a link not followed.
EntryKind entryKindAt(const char* path);

// An open folder: a directory handle (POSIX), or a handle that keeps the
// directory from being renamed or removed while it is open and the path to
// reach it (Windows). Closed when it goes; moved, never copied.
struct OpenFolder {
  intptr_t handle = -1;
  std::string path;  // used on Windows only

  OpenFolder() = default;
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  OpenFolder(OpenFolder&& other) noexcept;
  OpenFolder& operator=(OpenFolder&& other) noexcept;
  ~OpenFolder();
  bool isOpen() const { return handle != -1; }
};

// Opens the directory at `path`. False, leaving `folder` closed, when the
// path is missing, is not a directory or is a link (to a directory or not).
bool openFolder(const char* path, OpenFolder& folder);

// Opens the sub-folder `name` of `parent`, as openFolder does.
bool openSubfolder(const OpenFolder& parent, const char* name, OpenFolder& folder);

// Creates the sub-folder `name` in `parent`. False when it cannot be
// created, also when anything stands there already.
bool makeSubfolder(const OpenFolder& parent, const char* name);

struct FolderEntry {
  std::string name;
  EntryKind kind = EntryKind::other;
};

// The entries of `folder` but "." and "..", in the order the system reads
// them, each with its own kind. False when the folder cannot be read.
bool listFolder(const OpenFolder& folder, std::vector<FolderEntry>& entries);

// Reads the whole regular file `name` of `folder` into `text`. False when it
// is missing, is a link or anything but a regular file, holds more than
// `limit` bytes, or cannot be read.
bool readFileIn(const OpenFolder& folder, const char* name, size_t limit, std::string& text);

// Makes the file `name` in `folder` with the given bytes. It must not exist:
// anything standing there, a link to anywhere included, fails the call and
// is left as it is. False also when the bytes cannot be written.
bool writeNewFile(const OpenFolder& folder, const char* name, const void* bytes, size_t size);

// Removes the entry `name` of `folder`: a file, or a link itself (never what
// it points to); never a directory (nor, on Windows, a link to one). True
// when nothing stands there afterwards.
bool removeFileIn(const OpenFolder& folder, const char* name);

}  // namespace vesko
