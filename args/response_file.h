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

// Appends the tokens of the response file `name` (opened exactly as named)
// to the list and sets `patternClasses` to the OR of their pattern classes
// (classifyPattern), so that the caller knows whether any needs expanding.
// Returns 0, or 1 after writing "Response-file '%s' is not opened.\n" or
// "%s (%d) : file read error.\n" to err. Stops early when the list overflows
// (the caller reports that).
int readResponseFile(const char* name, ArgList& list, FILE* err, int& patternClasses);

}  // namespace vesko
