#include "args/wildcard.h"

#include <algorithm>
#include <string>
#include <utility>

#include "args/file_search.h"
#include "args/own_folder_check.h"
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

namespace {

// One directory of a search: `prefix` names it as it stands (no wildcard in
// it is interpreted), `namePart` is the pattern its entries are matched
// against. Both fit in the path buffer.
size_t searchDirectory(ArgList& list, std::string_view prefix, std::string_view namePart,
                       bool recursive, std::vector<std::string>* passedOver) {
  bool ownFolder = false;
  const std::vector<DirEntry> matches = findFilesIn(prefix, namePart, &ownFolder);
  // The tool's own output (a review page's thumbnails, copies set aside) is
  // never taken for pictures of the library.
  if (ownFolder) {
    if (passedOver) {
      std::string folder = folderOfPrefix(prefix);
      if (std::find(passedOver->begin(), passedOver->end(), folder) == passedOver->end())
        passedOver->push_back(std::move(folder));
    }
    return 0;
  }

  size_t appended = 0;
  std::string path;
  for (const DirEntry& entry : matches) {
    if (entry.isDirectory || entry.isHidden) continue;
    path.assign(prefix);
    path += entry.name;
    // A found path must stay a file argument: "-x.jpg" or "-M/x.jpg" would
    // act as an option.
    if (path.front() == '-') path.insert(0, "./");
    if (!list.appendFound(cutToPath(path))) return appended;
    ++appended;
  }

  if (!recursive || kPathBuffer - prefix.size() < kRecursionMargin) return appended;
  std::string subdirectory;
  for (const DirEntry& entry : findFilesIn(prefix, "*.*")) {
    if (!entry.isDirectory || entry.isLink || entry.isHidden) continue;
    // The subdirectory's own prefix must fit in the path; cut any shorter and
    // the search would come back to this directory instead of going deeper.
    if (prefix.size() + entry.name.size() + 1 > kMaxPath) continue;
    subdirectory.assign(prefix);
    subdirectory += entry.name;
    subdirectory += kDirectorySeparator;
    const std::string_view subNamePart = namePart.substr(0, kMaxPath - subdirectory.size());
    appended += searchDirectory(list, subdirectory, subNamePart, true, passedOver);
    if (list.overflowed()) break;
  }
  return appended;
}

}  // namespace

size_t expandPattern(ArgList& list, std::string_view pattern, bool recursive,
                     std::vector<std::string>* passedOver) {
  pattern = cutToPath(pattern);
  const size_t prefixLength = directoryPrefixLength(pattern);
  const std::string_view prefix = pattern.substr(0, prefixLength);
  // A folder named by a pattern is one the system could find: a wildcard
  // in it matches nothing.
  if (prefix.find_first_of("*?") != std::string_view::npos) return 0;
  return searchDirectory(list, prefix, pattern.substr(prefixLength), recursive, passedOver);
}

void expandFileArgument(ArgList& list, std::string_view text,
                        std::vector<std::string>* passedOver) {
  switch (classifyPattern(text)) {
    case 0:
      list.appendArg(text);
      break;
    case 2:
      if (text.size() >= 3 && text[0] == '*' && text[1] == '*' && (text[2] == '/' || text[2] == '\\'))
        expandPattern(list, text.substr(3), true, passedOver);
      else
        expandPattern(list, collapseDoubleStars(text), true, passedOver);
      break;
    default:
      expandPattern(list, text, false, passedOver);
      break;
  }
}

void expandWildcards(ArgList& list, size_t optionsEnd,
                     std::vector<std::string>* unmatchedReferences,
                     std::vector<std::string>* passedOver) {
  ArgList expanded(list.size() + 1);
  const std::vector<std::string>& texts = list.texts();
  std::vector<std::string> unmatched;
  for (size_t i = 0; i < texts.size() && !expanded.overflowed(); ++i) {
    const std::string& text = texts[i];
    if (list.isLiteral(i)) {
      expanded.appendLiteral(text);
      continue;
    }
    if (i > 0 && i < optionsEnd && text.starts_with(kReferencePrefix)) {
      expandReferenceEntry(expanded, text, unmatched, passedOver);
      continue;
    }
    if (i == 0 || (i < optionsEnd && text.starts_with('-'))) {
      expanded.appendArg(std::string_view(text));
      continue;
    }
    expandFileArgument(expanded, text, passedOver);
  }
  list.takeOver(std::move(expanded));
  if (unmatchedReferences) *unmatchedReferences = std::move(unmatched);
}

}  // namespace vesko
