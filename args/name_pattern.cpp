/*
 * Matches names with a loop over two positions and orders them by folded bytes. Both public
 * functions fold case through the same ASCII-only helper, so neither depends on the locale. A
 * match tries the whole pattern first and only then the pattern without a closing ".*".
 */
#include "args/name_pattern.h"

#include <algorithm>

namespace vesko {

namespace {

unsigned char foldCase(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// '*' and '?' glob with one backtrack point: linear in the name for each star,
// never recursive, so hostile patterns cannot exhaust the stack.
bool globMatch(std::string_view pattern, std::string_view name) {
  size_t p = 0, n = 0;
  size_t starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = ++p;
      starN = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || foldCase(static_cast<unsigned char>(pattern[p])) ==
                                         foldCase(static_cast<unsigned char>(name[n])))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      // Lets the last star take one more byte and retries behind it: "*ab" on "aab" matches the
      // first a, fails b against the second a, then restarts at that second a and succeeds.
      p = starP;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool nameMatchesPattern(std::string_view pattern, std::string_view name) {
  if (globMatch(pattern, name)) return true;
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*")
    return globMatch(pattern.substr(0, pattern.size() - 2), name);
  return false;
}

bool nameLess(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    // Unsigned, so that bytes above 127 sort after ASCII whatever the sign of char.
    const unsigned char ca = foldCase(static_cast<unsigned char>(a[i]));
    const unsigned char cb = foldCase(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

}  // namespace vesko
