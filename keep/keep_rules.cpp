/*
 * Turns the text of a rule chain into an ordered list in one pass over its commas, and tests a
 * path against the prefix that a path rule stored, which is how the keeper choice applies it.
 */
#include "keep/keep_rules.h"

#include "output/quoting.h"
#include "platform/path_split.h"

namespace vesko {

bool parseKeepRules(std::string_view text, std::vector<KeepRule>& rules, std::string& error) {
  if (text.empty()) {
    error = "no rule given";
    return false;
  }
  // Rules gather here and replace the caller's list only after the last word parses, so a late
  // error leaves that list as it was.
  std::vector<KeepRule> parsed;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    // After a trailing comma, start equals the text's size; substr then gives an empty word, so
    // "pixels," fails as an empty rule.
    const std::string_view word =
        text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    KeepRule rule;
    if (word == "pixels") {
      rule.kind = KeepRuleKind::pixels;
    } else if (word == "bytes") {
      rule.kind = KeepRuleKind::bytes;
    } else if (word == "oldest") {
      rule.kind = KeepRuleKind::oldest;
    } else if (word == "newest") {
      rule.kind = KeepRuleKind::newest;
    } else if (word == "ref") {
      rule.kind = KeepRuleKind::reference;
    } else if (word.substr(0, 5) == "path=") {
      if (word.size() == 5) {
        error = "path= needs a prefix";
        return false;
      }
      rule.kind = KeepRuleKind::pathPrefix;
      // The prefix cannot hold a comma: "path=a,b" gives prefix "a", then fails on the unknown
      // rule "b".
      rule.prefix = std::string(word.substr(5));
    } else if (word.empty()) {
      error = "empty rule";
      return false;
    } else {
      error = "unknown rule \"" + controlsMasked(word) +
              "\" (rules: pixels, bytes, oldest, newest, path=PREFIX, ref)";
      return false;
    }
    parsed.push_back(std::move(rule));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  rules = std::move(parsed);
  return true;
}

bool pathHasPrefix(std::string_view path, std::string_view prefix) {
  if (path.size() < prefix.size()) return false;
  // The match may end inside a name: prefix "/a/b" also fits "/a/bc".
  for (size_t i = 0; i < prefix.size(); ++i) {
    const bool same = path[i] == prefix[i] ||
                      (isDirectorySeparator(path[i]) && isDirectorySeparator(prefix[i]));
    if (!same) return false;
  }
  return true;
}

}  // namespace vesko
