#pragma once
// Where a path's directory ends, by the rules of the system's file names, and
// the forms a path takes where it is printed.
#include <cstddef>
#include <string>
#include <string_view>

namespace vesko {

// The separator the wildcard expansion puts between a directory and a name
// it found: '\' on Windows, '/' elsewhere.
extern const char kDirectorySeparator;

// True for a character that separates directories: '/' and '\' on Windows,
// '/' alone elsewhere (there a '\' is a character of the name like any other).
bool isDirectorySeparator(char c);

// The length of the directory prefix of `path`: up to and including its last
// separator, 0 when it has none. On Windows a ':' also ends a drive
// ("C:x.jpg"), and the path is stepped by characters of the process's code
// page, so that the trail byte of a double-byte character is never taken for
// a '\'. Elsewhere paths are bytes in no particular encoding, and ':' and '\'
// are parts of a name.
size_t directoryPrefixLength(std::string_view path);

// Turns a file argument into the form the run keeps it in: on Windows every
// '/' becomes '\'; elsewhere the path stays as the system names it.
void toArgumentForm(std::string& path);

// The path as the listings, the batch lines and the messages print it:
// directories separated by '\'. On Windows the kept path already has that
// form; elsewhere every '/' is written as '\' (a '\' of a name stays one).
std::string listedPath(std::string_view path);

// The path as a shell script or a JSON line names it, with '/' between
// directories: on Windows every '\' becomes '/'; elsewhere the path is
// unchanged, so that a '\' of a name keeps naming that character.
std::string portablePath(std::string_view path);

}  // namespace vesko
