/*
 * Turns the comma-separated text of a rule chain into an ordered list of rules, which keptBefore
 * later tries from first to last. Plain words are looked up in a table of names, while "best" and
 * "path=" are handled in the parser itself. The path test at the end is what a path= rule is
 * compared with.
 */
#include "keep/keep_rules.h"

#include <utility>

#include "output/quoting.h"
#include "platform/path_split.h"

namespace vesko {

namespace {

struct NamedRule {
  const char* name;
  KeepRuleKind kind;
};

// A name added here must also go into the list in parseKeepRules's error message, which is written
// out separately.
constexpr NamedRule kNamedRules[] = {
    {"pixels", KeepRuleKind::pixels},       {"bytes", KeepRuleKind::bytes},
    {"oldest", KeepRuleKind::oldest},       {"newest", KeepRuleKind::newest},
    {"ref", KeepRuleKind::reference},       {"undamaged", KeepRuleKind::undamaged},
    {"colour", KeepRuleKind::colour},       {"quality", KeepRuleKind::quality},
    {"original", KeepRuleKind::original},   {"exif", KeepRuleKind::exif},
    {"taken", KeepRuleKind::taken},         {"nolink", KeepRuleKind::nolink},
};

void appendKinds(std::vector<KeepRule>& rules, const std::vector<KeepRuleKind>& kinds) {
  for (KeepRuleKind kind : kinds) rules.push_back({kind, ""});
}

}  // namespace

const std::vector<KeepRuleKind>& bestChainHead() {
  static const std::vector<KeepRuleKind> head = {
      KeepRuleKind::undamaged, KeepRuleKind::colour, KeepRuleKind::original,
      KeepRuleKind::pixels,    KeepRuleKind::exif,   KeepRuleKind::quality};
  return head;
}

const std::vector<KeepRuleKind>& bestChainTail() {
  static const std::vector<KeepRuleKind> tail = {KeepRuleKind::taken, KeepRuleKind::nolink};
  return tail;
}

bool parseKeepRules(std::string_view text, std::vector<KeepRule>& rules, std::string& error) {
  if (text.empty()) {
    error = "no rule given";
    return false;
  }
  // Filled aside and moved out only at the end, so a bad word late in the text leaves the caller's
  // rules alone.
  std::vector<KeepRule> parsed;
  bool bestGiven = false;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    const std::string_view word =
        text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    const NamedRule* named = nullptr;
    for (const NamedRule& rule : kNamedRules)
      if (word == rule.name) named = &rule;
    if (named) {
      parsed.push_back({named->kind, ""});
    } else if (word == "best") {
      appendKinds(parsed, bestChainHead());
      bestGiven = true;
    } else if (word.substr(0, 5) == "path=") {
      // The word ended at the next comma, so a prefix cannot contain one.
      if (word.size() == 5) {
        error = "path= needs a prefix";
        return false;
      }
      parsed.push_back({KeepRuleKind::pathPrefix, std::string(word.substr(5))});
    } else if (word.empty()) {
      // Also reached by a trailing comma: for "pixels," start becomes 7, the text's size, where
      // substr gives an empty word.
      error = "empty rule";
      return false;
    } else {
      error = "unknown rule \"" + controlsMasked(word) +
              "\" (rules: pixels, bytes, oldest, newest, path=PREFIX, ref, undamaged, colour, "
              "quality, original, exif, taken, nolink, best)";
      return false;
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // "best,bytes" gives undamaged, colour, original, pixels, exif, quality, bytes, taken, nolink. A
  // repeated "best" repeats the head, but the tail is added once.
  if (bestGiven) appendKinds(parsed, bestChainTail());
  rules = std::move(parsed);
  return true;
}

bool keepRulesUse(const std::vector<KeepRule>& rules, KeepRuleKind kind) {
  for (const KeepRule& rule : rules)
    if (rule.kind == kind) return true;
  return false;
}

// The match need not end at a separator: "Photos" also matches "Photos2/a.jpg", "Photos/" does
// not.
bool pathHasPrefix(std::string_view path, std::string_view prefix) {
  if (path.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const bool same = path[i] == prefix[i] ||
                      (isDirectorySeparator(path[i]) && isDirectorySeparator(prefix[i]));
    if (!same) return false;
  }
  return true;
}

}  // namespace vesko
