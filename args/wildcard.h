#pragma once
// Wildcard arguments: classification and expansion into the matching files.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "args/arg_list.h"

namespace vesko {

// Pattern classes: 2 the text holds "**", 1 it holds '*' or '?', 0 neither.
int classifyPattern(std::string_view text);

// Paths the expansion builds live in a buffer of this many bytes: patterns
// and the paths made from them keep at most kPathBuffer - 1 characters.
inline constexpr size_t kPathBuffer = 8192;
// Subdirectories are searched only while this many bytes of the buffer
// remain after the directory prefix.
inline constexpr size_t kRecursionMargin = 16;

// Appends to the list every file that the pattern matches: directory prefix
// (directoryPrefixLength) + entry name, directories and hidden entries
// skipped. A wildcard in the prefix matches nothing. Recursive: the same name
// pattern in every subdirectory below, depth first, after the directory's own
// matches; a subdirectory is searched under its own name (a '*' or '?' in it
// is no wildcard), and neither hidden directories nor links to directories
// are entered. A folder holding one of the tool's markers (isOwnMarkerName),
// the pattern's own folder included, is passed over whole and, when
// `passedOver` is given, named there (folderOfPrefix) unless it already is.
// A path found that begins with '-' is appended as "./" + path, so that it
// cannot act as an option. Returns the number of names appended.
size_t expandPattern(ArgList& list, std::string_view pattern, bool recursive,
                     std::vector<std::string>* passedOver = nullptr);

// Appends the files that one file argument names: a text without a
// wildcard as it stands, a pattern's matches. "**/x" and "**\x" search x
// through all subdirectories; any other "**" is collapsed into '*' and
// searched recursively. `passedOver` as for expandPattern.
void expandFileArgument(ArgList& list, std::string_view text,
                        std::vector<std::string>* passedOver = nullptr);

// Replaces every pattern entry of the list by its matches (a pattern matching
// nothing is dropped), with expandFileArgument. Entry 0, options (entries
// before `optionsEnd` that begin with '-'), literal names and texts without
// a wildcard stay as they are. The value of a "--ref=PATTERN" option is
// expanded the same way (args/reference_args.h); when `unmatchedReferences`
// is given, it receives the --ref patterns that matched nothing; when
// `passedOver` is given, it receives the tool's own folders that the search
// passed over, each once, in the order they were met.
void expandWildcards(ArgList& list, size_t optionsEnd = SIZE_MAX,
                     std::vector<std::string>* unmatchedReferences = nullptr,
                     std::vector<std::string>* passedOver = nullptr);

}  // namespace vesko
