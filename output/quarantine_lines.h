#pragma once
#include <cstdint>
#include <string>

namespace vesko {

// The two scripts a quarantine can be written as.
enum class QuarantineShell { posix, cmd };

// A quarantine script is its head, the entries of the files it sets aside in
// result order, and its tail. An entry depends only on its own file (and
// its keeper), so a script for any selection of files is built by choosing
// among the entries.
//
// The undo file that a run writes puts back every file whose target is
// there (making the file's folder again if it is gone), whatever other
// undo files ran before it; only then does it remove the emptied folders
// below the quarantine folder, deepest first. It exits with status 1 when
// a file could not be put back.

// The lines that begin a script setting files aside into `dir` (the folder
// as the user gave it): interpreter line, stop-on-error, then the folder.
// The script stops with a message, before it moves anything, when the
// folder is a link, or exists without the quarantine marker
// (kQuarantineMarker) and is not empty; it writes the marker, then starts
// an undo file of its own: the first of undo-1, undo-2, ... (.sh or .cmd)
// that does not exist, created anew (sh: with noclobber), never one that it
// did not create.
std::string quarantineHead(QuarantineShell shell, const std::string& dir);

// The copy that a file's sub-group keeps in place, as the run saw it.
struct QuarantineKeeper {
  std::string path;  // as listed
  uint64_t size = 0;
};

// The lines that set aside the file at `path` (as listed) whose size the run
// saw as `size`: the undo line is appended to the run's undo file before
// the move; an existing target is never overwritten; a file whose size
// differs is left in place with a message, and so is the file when
// `keeper` is given and is no longer there with the size the run saw. The
// entry replaces what `lines` held. False, with `lines` untouched, when the
// name or the keeper's cannot be written safely for this shell
// (quarantineNameSafe) or the path names no file (separators only).
bool quarantineEntry(QuarantineShell shell, const std::string& dir, const std::string& path,
                     uint64_t size, const QuarantineKeeper* keeper, std::string& lines);

// The lines that end the script: a line naming the undo file to run.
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
