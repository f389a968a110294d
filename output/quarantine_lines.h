#pragma once
#include <cstdint>
#include <string>

namespace vesko {

// The two scripts a quarantine can be written as.
enum class QuarantineShell { posix, cmd };

// A quarantine script is its head, the entries of the files it sets aside in
// result order, and its tail. An entry depends only on its own file, so a
// script for any selection of files is built by choosing among the entries.

// The lines that begin a script setting files aside into `dir` (the folder
// as the user gave it): interpreter line, stop-on-error, the folder and its
// undo file.
std::string quarantineHead(QuarantineShell shell, const std::string& dir);

// The lines that set aside the file at `path` (as listed) whose size the run
// saw as `size`: the undo line is appended to the undo file before the move;
// an existing target is never overwritten; a file whose size differs is left
// in place with a message. The entry replaces what `lines` held. False,
// with `lines` untouched, when the name cannot be written safely for this
// shell (quarantineNameSafe) or names no file (a path of separators only).
bool quarantineEntry(QuarantineShell shell, const std::string& dir, const std::string& path,
                     uint64_t size, std::string& lines);

// The lines that end the script.
std::string quarantineTail(QuarantineShell shell, const std::string& dir);

// True when the name (a file or the folder) can be written into a script
// for this shell: always for POSIX; for cmd not with a double quote, a
// control character, '*' or '?'.
bool quarantineNameSafe(QuarantineShell shell, const std::string& name);

// Where a file goes below the folder, with the shell's separators: its own
// path, "abs" (and the drive letter) first for an absolute one, "." parts
// dropped and ".." parts written "dotdot", so nothing lands outside.
std::string quarantineTargetBelow(QuarantineShell shell, const std::string& path);

}  // namespace vesko
