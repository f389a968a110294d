#include "args/expand.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "args/arg_list.h"
#include "args/reference_args.h"
#include "args/response_file.h"
#include "args/wildcard.h"
#include "platform/path_split.h"

namespace vesko {

namespace {

// Non-option arguments (entry 0 included, and everything after "--") take
// the argument form of the system's paths.
void turnSlashes(std::vector<std::string>& texts, size_t optionsEnd) {
  std::string value;  // one buffer for every --ref value
  for (size_t i = 0; i < texts.size(); ++i) {
    std::string& text = texts[i];
    if (text.empty()) continue;
    if (i <= optionsEnd && text[0] == '-') {
      // The value of --ref=NAME is a file name.
      if (!text.starts_with(kReferencePrefix)) continue;
      value.assign(text, kReferencePrefix.size());
      toArgumentForm(value);
      text.replace(kReferencePrefix.size(), std::string::npos, value);
      continue;
    }
    toArgumentForm(text);
  }
}

// -0 on the command line (before any "--"): every @ list is NUL-separated.
// It is looked for before any list is read, as options act wherever they
// stand.
bool nulSeparatedLists(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i] ? argv[i] : "";
    if (std::strcmp(arg, "--") == 0) return false;
    if (arg[0] == '-' && arg[1] == '0') return true;
  }
  return false;
}

}  // namespace

void ExpandedArguments::hold(const std::vector<std::string>& texts) {
  // The list's strings cost more than one block of their bytes; the list
  // goes when the expansion ends, the block stays for the run.
  size_t total = 0;
  for (const std::string& text : texts) total += text.size() + 1;
  std::vector<char> block(total);
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 2);
  char* next = block.data();
  for (const std::string& text : texts) {
    pointers.push_back(next);
    std::memcpy(next, text.c_str(), text.size() + 1);
    next += text.size() + 1;
  }
  pointers.push_back(nullptr);
  pointers.push_back(nullptr);
  block_ = std::move(block);
  pointers_ = std::move(pointers);
}

int expandArguments(int& argc, char**& argv, ExpandedArguments& expanded, FILE* err) {
  if (!argv || argc < 2) return 0;
  ArgList list(static_cast<uint32_t>(argc) + 1);
  list.appendArg(argv[0] ? argv[0] : "");
  // OR of the pattern classes of every argument read: the wildcard pass runs
  // only when some argument has a wildcard.
  int patternClasses = 0;
  const bool nulSeparated = nulSeparatedLists(argc, argv);
  // After "--" (on the line or in a response file) every argument is a
  // file, one beginning with '@' too.
  bool optionsEnded = false;
  for (int i = 1; i < argc && !list.overflowed(); ++i) {
    const char* arg = argv[i] ? argv[i] : "";
    if (arg[0] == '@' && !optionsEnded) {
      int fileClasses = 0;
      if (readResponseFile(arg + 1, list, err, fileClasses, nulSeparated) != 0) return 1;
      patternClasses |= fileClasses;
      optionsEnded = optionsEndIndex(list) < list.size();
    } else if (!optionsEnded && isReferenceOption(arg)) {
      int referenceClasses = 0;
      if (appendReferenceArgument(arg, list, err, referenceClasses, nulSeparated) != 0) return 1;
      patternClasses |= referenceClasses;
    } else {
      if (std::strcmp(arg, "--") == 0) optionsEnded = true;
      patternClasses |= classifyPattern(arg);
      list.appendArg(arg);
    }
  }
  if (!list.overflowed() && checkReferenceValues(list, optionsEndIndex(list), err) != 0) return 1;
  std::vector<std::string> unmatchedReferences;
  if (!list.overflowed() && patternClasses != 0)
    expandWildcards(list, optionsEndIndex(list), &unmatchedReferences, &expanded.passedOver);
  if (list.overflowed()) {
    std::fputs("too many arguments.\n", err);
    return 1;
  }
  if (reportUnmatchedReferences(unmatchedReferences, err) != 0) return 1;
  turnSlashes(list.texts(), optionsEndIndex(list));
  for (std::string& folder : expanded.passedOver) toArgumentForm(folder);

  argc = static_cast<int>(list.size());
  expanded.hold(list.texts());
  expanded.found.assign(list.size(), 0);
  for (size_t i = 0; i < list.size(); ++i) expanded.found[i] = list.isFound(i) ? 1 : 0;
  argv = expanded.vector();
  return 0;
}

}  // namespace vesko
