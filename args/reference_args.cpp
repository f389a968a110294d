/*
 * Carries --ref options through the argument expansion in steps that expandArguments and
 * expandWildcards drive. A command-line option is appended as it stands or replaced by the names
 * of its list, then missing values are refused, then patterns become one entry per match. Patterns
 * without a match are gathered during that pass and reported after it.
 */
#include "args/reference_args.h"

#include <string>

#include "args/response_file.h"
#include "args/wildcard.h"

namespace vesko {

namespace {

std::string referenceEntry(std::string_view name) {
  std::string entry(kReferencePrefix);
  entry.append(name);
  return entry;
}

void reportNoValue(FILE* err) {
  std::fputs("--ref needs a value: --ref=NAME, --ref=PATTERN or --ref=@LIST.\n", err);
}

}  // namespace

bool isReferenceOption(std::string_view text) {
  return text == "--ref" || text.starts_with(kReferencePrefix);
}

int appendReferenceArgument(const char* arg, ArgList& list, FILE* err, int& patternClasses,
                            bool nulSeparated) {
  patternClasses = 0;
  const std::string_view text(arg);
  // "--ref" has 5 characters and "--ref=" has 6, so both stop here, and value[0] below exists.
  if (text.size() <= kReferencePrefix.size()) {
    reportNoValue(err);
    return 1;
  }
  const std::string_view value = text.substr(kReferencePrefix.size());
  if (value[0] != '@') {
    patternClasses = classifyPattern(value);
    list.appendArg(text);
    return 0;
  }
  const std::string name(value.substr(1));
  // The list's names go in as --ref entries, literal names as literals.
  const size_t before = list.size();
  if (readResponseFile(name.c_str(), list, err, patternClasses, nulSeparated, kReferencePrefix) !=
      0)
    return 1;
  // An overflowing list is left to expandArguments, which has its own message for it.
  if (list.size() == before && !list.overflowed()) {
    // An empty reference set would make every new file look new.
    std::fprintf(err, "--ref list '%s' names no file.\n", name.c_str());
    return 1;
  }
  return 0;
}

// Catches a bare --ref that came as a response file token; one typed on the command line has
// already failed in appendReferenceArgument.
int checkReferenceValues(const ArgList& list, size_t optionsEnd, FILE* err) {
  const std::vector<std::string>& texts = list.texts();
  for (size_t i = 1; i < texts.size() && i < optionsEnd; ++i) {
    if (list.isLiteral(i) || !isReferenceOption(texts[i])) continue;
    if (texts[i].size() <= kReferencePrefix.size()) {
      reportNoValue(err);
      return 1;
    }
  }
  return 0;
}

void expandReferenceEntry(ArgList& into, std::string_view entry,
                          std::vector<std::string>& unmatched,
                          std::vector<std::string>* passedOver) {
  const std::string_view value = entry.substr(kReferencePrefix.size());
  if (classifyPattern(value) == 0) {
    into.appendArg(entry);
    return;
  }
  ArgList found(0);
  expandFileArgument(found, value, passedOver);
  if (found.size() == 0) unmatched.emplace_back(value);
  for (const std::string& name : found.texts())
    if (!into.appendArg(std::string_view(referenceEntry(name)))) return;
}

int reportUnmatchedReferences(const std::vector<std::string>& unmatched, FILE* err) {
  if (unmatched.empty()) return 0;
  // Comparing with no reference file at all would call every file new.
  std::fprintf(err, "--ref pattern '%s' matches no file.\n", unmatched.front().c_str());
  return 1;
}

}  // namespace vesko
