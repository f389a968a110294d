#pragma once
// Response files: "@name" arguments whose file holds further arguments.
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "args/arg_list.h"

namespace vesko {

// The file is read in blocks of this many bytes. A line may span any number
// of blocks: it is gathered whole, however long, and tokenised as one line.
inline constexpr size_t kResponseReadBlock = 16384;
// A token keeps at most this many characters; the rest are dropped.
inline constexpr size_t kMaxTokenLength = 8191;

// Splits one line into its argument tokens. Whitespace and control
// characters separate tokens; double quotes group spaces into a token and
// vanish, a doubled quote that closes quoting gives one literal quote. A
// token beginning with '#' or ';', or an empty one (""), ends the line. The
// line ends at its first NUL byte. Pure.
std::vector<std::string> tokenizeResponseLine(std::string_view line);

// Appends the tokens of the response file `name` (opened exactly as named;
// "-" is standard input, read to its end and left open) to the list and
// sets `patternClasses` to the OR of their pattern classes
// (classifyPattern), so that the caller knows whether any needs expanding.
// Returns 0, or 1 after writing "Response-file '%s' is not opened.\n" or
// "%s (%d) : file read error.\n" (the name and the error number of the
// failed read) to err. Stops early when the list overflows
// (the caller reports that).
//
// With `nulSeparated` the file is a list of names each ended by a NUL byte
// (the last one may have none), as `find -print0` writes them: no quoting,
// no comments, every byte but NUL part of a name. Each name goes to the
// list as a literal (never a pattern; patternClasses stays 0), an empty
// one is passed over, one beginning with '-' is written "./" + name so that
// it cannot act as an option, and a name keeps at most kMaxTokenLength
// characters, as a token does.
//
// A non-empty `prefix` goes in front of every entry (the names and their
// pattern classes are those of the list as written).
int readResponseFile(const char* name, ArgList& list, FILE* err, int& patternClasses,
                     bool nulSeparated = false, std::string_view prefix = {});

// A name of a NUL-separated list as it goes into the argument list: cut to
// kMaxTokenLength characters, with "./" in front when it begins with '-'.
// Pure.
std::string literalListName(std::string_view name);

}  // namespace vesko
