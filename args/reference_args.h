#pragma once
// --ref=ARG: the files ARG names are reference files. ARG is expanded as a
// file argument is (a name, a wildcard pattern, @list); each file it names
// becomes one entry "--ref=NAME" of the expanded vector, an option that the
// run driver reads.
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "args/arg_list.h"

namespace vesko {

inline constexpr std::string_view kReferencePrefix = "--ref=";

// True for "--ref" and for every text that begins with "--ref=".
bool isReferenceOption(std::string_view text);

// True for "--ref=NAME" with a NAME: the option that names one reference
// file after the expansion.
inline bool isReferenceFileOption(std::string_view text) {
  return text.size() > kReferencePrefix.size() && text.starts_with(kReferencePrefix);
}

// Appends one --ref argument of the command line to the list: for
// "--ref=@NAME" one entry "--ref=" + name for every name of that response
// file (read as readResponseFile reads it; literal names stay literals),
// otherwise the argument itself. Sets `patternClasses` to the OR of the
// pattern classes of the values appended. Returns 0, or 1 after a message on
// `err`: no value, the list not opened or not readable, or a list that names
// nothing.
int appendReferenceArgument(const char* arg, ArgList& list, FILE* err, int& patternClasses,
                            bool nulSeparated);

// 1 after a message on `err` when an option entry of the list (before
// `optionsEnd`, literal names left out) is "--ref" or "--ref=" with no
// value; 0 otherwise.
int checkReferenceValues(const ArgList& list, size_t optionsEnd, FILE* err);

// The wildcard pass over one entry "--ref=VALUE": a VALUE without a
// wildcard is appended as it stands; a pattern is replaced by one entry
// "--ref=" + match for each file it matches, and when it matches nothing,
// the pattern is added to `unmatched`. `passedOver` as for expandPattern.
void expandReferenceEntry(ArgList& into, std::string_view entry,
                          std::vector<std::string>& unmatched,
                          std::vector<std::string>* passedOver = nullptr);

// The message for --ref patterns that matched nothing: 1 after naming the
// first of them on `err`, 0 when there is none.
int reportUnmatchedReferences(const std::vector<std::string>& unmatched, FILE* err);

}  // namespace vesko
