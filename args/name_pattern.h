#pragma once
// File names against name patterns: the matching rule of wildcard arguments
// and the order in which the names a search finds are taken. Pure: no file
// system access.
#include <string_view>

namespace vesko {

// True when a file name matches a name pattern: '*' stands for any run of
// characters, '?' for exactly one; ASCII letters match regardless of case.
// A pattern ending in ".*" also matches the name without that dot and
// extension, so "*.*" matches every name, also one without a dot. Names are
// bytes: '?' is one byte, and bytes above 127 are compared as they are.
bool nameMatchesPattern(std::string_view pattern, std::string_view name);

// The order of found names: compared byte by byte with ASCII letters folded
// to lower case, where a name that is the start of another comes first; names
// equal but for case are ordered by their bytes (so "B" before "b"). A strict
// total order: of two distinct names exactly one is less.
bool nameLess(std::string_view a, std::string_view b);

}  // namespace vesko
