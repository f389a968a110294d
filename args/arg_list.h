#pragma once
// The growable list of argument texts that the expansion builds.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vesko {

// Most entries an argument list holds: its count is kept in 32 bits.
inline constexpr uint32_t kMaxArgEntries = 0xFFFFFFFFu;

class ArgList {
 public:
  // A list for about `n` entries that holds at most `maxEntries`.
  explicit ArgList(uint32_t n, uint32_t maxEntries = kMaxArgEntries) : limit(maxEntries) {
    items.reserve(n);
  }

  // Stores a copy of the text; a null text does nothing. Returns false, and
  // marks the list as overflowed, when the list cannot grow any more.
  bool appendArg(const char* text);
  bool appendArg(std::string_view text);
  // The same for a name to be taken as it stands: the wildcard pass leaves
  // it alone even when it holds '*' or '?'.
  bool appendLiteral(std::string_view text);
  bool isLiteral(size_t index) const { return index < literal.size() && literal[index]; }
  // The same for a file that a wildcard search found.
  bool appendFound(std::string_view text);
  bool isFound(size_t index) const { return index < found.size() && found[index]; }

  uint32_t size() const { return count; }
  bool overflowed() const { return overflow; }
  std::vector<std::string>& texts() { return items; }
  const std::vector<std::string>& texts() const { return items; }

  // Takes over another list's entries and limit (the old entries go).
  void takeOver(ArgList&& other);

 private:
  bool append(std::string_view text, bool isLiteralName, bool wasFound = false);

  std::vector<std::string> items;
  std::vector<bool> literal;  // per entry
  std::vector<bool> found;    // per entry
  uint32_t count = 0;
  uint32_t limit;
  bool overflow = false;
};

// The index of the entry that ends the options: the first "--" after entry
// 0 that is not a literal name; the list's size when there is none.
size_t optionsEndIndex(const ArgList& list);

}  // namespace vesko
