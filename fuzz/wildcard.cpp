// Pattern and name -> the wildcard matcher of the file search, checked
// against a plain dynamic-programming matcher; the pattern class as well, and
// the name order with the pattern and the name taken as two names.
// Input: pattern bytes, a NUL, then the name (cut at its next NUL, as a file
// name cannot hold one).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "args/name_pattern.h"
#include "args/wildcard.h"
#include "fuzz/fuzz_input.h"

namespace {

unsigned char lower(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

// '*' any run, '?' one character, ASCII letters regardless of case.
bool referenceGlob(std::string_view pattern, std::string_view name) {
  // row[j]: pattern prefix of the current length matches name[0..j).
  std::vector<char> row(name.size() + 1, 0), next(name.size() + 1, 0);
  row[0] = 1;
  for (const char p : pattern) {
    next.assign(name.size() + 1, 0);
    if (p == '*') {
      next[0] = row[0];
      for (size_t j = 1; j <= name.size(); ++j) next[j] = row[j] || next[j - 1];
    } else {
      for (size_t j = 1; j <= name.size(); ++j)
        next[j] = row[j - 1] && (p == '?' || lower(p) == lower(name[j - 1]));
    }
    row.swap(next);
  }
  return row[name.size()] != 0;
}

// A pattern ending in ".*" also matches the name without dot and extension.
bool referenceMatch(std::string_view pattern, std::string_view name) {
  if (referenceGlob(pattern, name)) return true;
  return pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
         referenceGlob(pattern.substr(0, pattern.size() - 2), name);
}

// Lexicographic over the bytes with ASCII letters lowered, then over the
// bytes themselves.
bool referenceLess(std::string_view a, std::string_view b) {
  const auto lowered = [](std::string_view s) {
    std::string out;
    for (const char c : s) out += static_cast<char>(lower(c));
    return out;
  };
  const std::string la = lowered(a), lb = lowered(b);
  if (la != lb) return la < lb;
  return a < b;
}

int referenceClass(std::string_view text) {
  if (text.find("**") != std::string_view::npos) return 2;
  return text.find_first_of("*?") != std::string_view::npos ? 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t cut = input.find('\0');
  const std::string_view pattern = input.substr(0, cut);
  std::string_view name = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
  name = name.substr(0, name.find('\0'));

  FUZZ_CHECK(vesko::classifyPattern(pattern) == referenceClass(pattern));
  FUZZ_CHECK(vesko::nameMatchesPattern(pattern, name) == referenceMatch(pattern, name));
  // Every name matches itself when it holds no wildcard, and "*" and "*.*"
  // match every name.
  if (referenceClass(name) == 0) FUZZ_CHECK(vesko::nameMatchesPattern(name, name));
  FUZZ_CHECK(vesko::nameMatchesPattern("*", name));
  FUZZ_CHECK(vesko::nameMatchesPattern("*.*", name));

  FUZZ_CHECK(vesko::nameLess(pattern, name) == referenceLess(pattern, name));
  FUZZ_CHECK(vesko::nameLess(name, pattern) == referenceLess(name, pattern));
  FUZZ_CHECK(!vesko::nameLess(name, name));
  return 0;
}
