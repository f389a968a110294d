/*
 * Turns the wildcard entries of an argument list into the names of the files they match.
 * expandWildcards walks the entries in order and gathers the results in a second list, which
 * replaces the first only at the end. File arguments go through expandFileArgument, where the
 * pattern class decides between a plain append, a search of one directory and a recursive search.
 * expandPattern does the searching and calls itself for the subdirectories; once the list
 * overflows, the searches and the walk stop early.
 */
#include "args/wildcard.h"

#include <string>
#include <utility>

#include "args/file_search.h"
#include "args/reference_args.h"
#include "platform/path_split.h"

namespace vesko {

namespace {

constexpr size_t kMaxPath = kPathBuffer - 1;

std::string_view cutToPath(std::string_view text) { return text.substr(0, kMaxPath); }

// Every "**" becomes one '*' (a longer run loses one star per pair).
std::string collapseDoubleStars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    // The second star of a pair is skipped, so "a***b" becomes "a**b".
    if (text[i] == '*' && i + 1 < text.size() && text[i + 1] == '*') ++i;
  }
  return out;
}

}  // namespace

int classifyPattern(std::string_view text) {
  int cls = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Class 2 outranks 1, so the scan can stop here but must go on after a single '*' or '?'.
    if (text[i] == '*' && i + 1 < text.size() && text[i + 1] == '*') return 2;
    if (text[i] == '*' || text[i] == '?') cls = 1;
  }
  return cls;
}

size_t expandPattern(ArgList& list, std::string_view pattern, bool recursive) {
  pattern = cutToPath(pattern);
  const size_t prefixLength = directoryPrefixLength(pattern);
  const std::string_view prefix = pattern.substr(0, prefixLength);
  const std::string_view namePart = pattern.substr(prefixLength);

  size_t appended = 0;
  std::string path;
  for (const DirEntry& entry : findFiles(pattern)) {
    if (entry.isDirectory || entry.isHidden) continue;
    path.assign(prefix);
    // A found name must stay a file argument: "-x.jpg" would act as an option.
    if (prefix.empty() && entry.name.front() == '-') path += "./";
    path += entry.name;
    if (!list.appendArg(cutToPath(path))) return appended;
    ++appended;
  }

  // The cut above keeps prefixLength below kPathBuffer, so the subtraction cannot wrap.
  if (!recursive || kPathBuffer - prefixLength < kRecursionMargin) return appended;
  std::string everything(prefix);
  everything += "*.*";
  for (const DirEntry& entry : findFiles(everything)) {
    if (!entry.isDirectory || entry.isLink || entry.isHidden) continue;
    // The subdirectory's own prefix must fit in the path; cut any shorter and
    // the search would come back to this directory instead of going deeper.
    if (prefixLength + entry.name.size() + 1 > kMaxPath) continue;
    path.assign(prefix);
    path += entry.name;
    path += kDirectorySeparator;
    path += namePart;
    appended += expandPattern(list, cutToPath(path), true);
    if (list.overflowed()) break;
  }
  return appended;
}

void expandFileArgument(ArgList& list, std::string_view text) {
  switch (classifyPattern(text)) {
    case 0:
      list.appendArg(text);
      break;
    case 2:
      if (text.size() >= 3 && text[0] == '*' && text[1] == '*' && (text[2] == '/' || text[2] == '\\'))
        expandPattern(list, text.substr(3), true);
      else
        expandPattern(list, collapseDoubleStars(text), true);
      break;
    default:
      expandPattern(list, text, false);
      break;
  }
}

void expandWildcards(ArgList& list, size_t optionsEnd,
                     std::vector<std::string>* unmatchedReferences) {
  ArgList expanded(list.size() + 1);
  const std::vector<std::string>& texts = list.texts();
  std::vector<std::string> unmatched;
  for (size_t i = 0; i < texts.size() && !expanded.overflowed(); ++i) {
    const std::string& text = texts[i];
    // Tested first, so a literal name holding '*' is never taken for a pattern.
    if (list.isLiteral(i)) {
      expanded.appendLiteral(text);
      continue;
    }
    // Must precede the general option test, which would keep the entry unexpanded.
    if (i > 0 && i < optionsEnd && text.starts_with(kReferencePrefix)) {
      expandReferenceEntry(expanded, text, unmatched);
      continue;
    }
    if (i == 0 || (i < optionsEnd && text.starts_with('-'))) {
      expanded.appendArg(std::string_view(text));
      continue;
    }
    expandFileArgument(expanded, text);
  }
  // `texts` refers into `list`, so the list is replaced only after the loop.
  list.takeOver(std::move(expanded));
  if (unmatchedReferences) *unmatchedReferences = std::move(unmatched);
}

}  // namespace vesko
