#include "args/expand.h"

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "args/arg_list.h"
#include "args/reference_args.h"
#include "args/response_file.h"
#include "args/wildcard.h"
#include "platform/path_split.h"

namespace vesko {

namespace {

// Every expanded vector made in this process. Argument texts live until the
// process ends; the registry keeps them reachable (it is never destroyed).
std::vector<char**>* const expandedVectors = new std::vector<char**>;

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

// argc texts followed by two null entries; the texts share one block,
// which the first entry points to.
char** buildVector(const std::vector<std::string>& texts) {
  size_t total = 0;
  for (const std::string& text : texts) total += text.size() + 1;
  char** vector = new char*[texts.size() + 2];
  char* block = new char[total];
  for (size_t i = 0; i < texts.size(); ++i) {
    vector[i] = block;
    std::memcpy(block, texts[i].c_str(), texts[i].size() + 1);
    block += texts[i].size() + 1;
  }
  vector[texts.size()] = nullptr;
  vector[texts.size() + 1] = nullptr;
  return vector;
}

int expand(int& argc, char**& argv, FILE* err) {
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
    expandWildcards(list, optionsEndIndex(list), &unmatchedReferences);
  if (list.overflowed()) {
    std::fputs("too many arguments.\n", err);
    return 1;
  }
  if (reportUnmatchedReferences(unmatchedReferences, err) != 0) return 1;
  turnSlashes(list.texts(), optionsEndIndex(list));

  expandedVectors->reserve(expandedVectors->size() + 1);
  char** vector = buildVector(list.texts());
  expandedVectors->push_back(vector);
  argc = static_cast<int>(list.size());
  argv = vector;
  return 0;
}

}  // namespace

int expandArguments(int& argc, char**& argv, FILE* err) {
  if (!argv || argc < 2) return 0;
  try {
    return expand(argc, argv, err);
  } catch (const std::bad_alloc&) {
    std::fputs("not enough memory.\n", err);
    return 1;
  } catch (const std::length_error&) {
    std::fputs("not enough memory.\n", err);
    return 1;
  }
}

}  // namespace vesko
