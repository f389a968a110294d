#pragma once
// The rules of --keep: which copy of a picture its sub-group keeps.
#include <string>
#include <string_view>
#include <vector>

namespace vesko {

// One rule of a --keep chain. Each rule decides only between the pictures
// that all earlier rules left tied.
enum class KeepRuleKind {
  pixels,      // more pixels first
  bytes,       // larger file first
  oldest,      // earlier modification time first
  newest,      // later modification time first
  pathPrefix,  // paths beginning with `prefix` first
  reference,   // reference files first
};

struct KeepRule {
  KeepRuleKind kind = KeepRuleKind::pixels;
  std::string prefix;  // pathPrefix only
};

// Parses "RULE[,RULE...]" (pixels, bytes, oldest, newest, path=PREFIX,
// ref). On success fills `rules` in the order given and returns true; else
// returns false with a one-line reason in `error` (no newline) and `rules`
// untouched: an empty list, an empty rule, an unknown rule, an empty prefix.
bool parseKeepRules(std::string_view text, std::vector<KeepRule>& rules, std::string& error);

// True when `path` begins with `prefix`, any two directory separators
// counting as the same (on Windows '\' and '/'; on POSIX a '\' is a
// character of a name). Bytes are compared as they are, case included.
bool pathHasPrefix(std::string_view path, std::string_view prefix);

}  // namespace vesko
