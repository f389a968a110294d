#pragma once
// The growable list of argument texts that the expansion builds.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesko {

// Capacity of a list created for n entries: the smallest multiple of 4096
// greater than n.
uint32_t initialArgCapacity(uint32_t n);

// Capacity after growing from `capacity`: 4096 more, 0xFFFFFFFF where that
// would overflow, and none once the list stands at 0xFFFFFFFF.
std::optional<uint32_t> grownArgCapacity(uint32_t capacity);

class ArgList {
 public:
  explicit ArgList(uint32_t n) : capacity(initialArgCapacity(n)) {}

  // Stores a copy of the text; a null text does nothing. Returns false, and
  // marks the list as overflowed, when the list cannot grow any more.
  bool appendArg(const char* text);
  bool appendArg(std::string_view text);
  // The same for a name to be taken as it stands: the wildcard pass leaves
  // it alone even when it holds '*' or '?'.
  bool appendLiteral(std::string_view text);
  bool isLiteral(size_t index) const { return index < literal.size() && literal[index]; }

  uint32_t size() const { return count; }
  bool overflowed() const { return overflow; }
  std::vector<std::string>& texts() { return items; }
  const std::vector<std::string>& texts() const { return items; }

  // Takes over another list's entries and capacity (the old entries go).
  void takeOver(ArgList&& other);

 private:
  bool append(std::string_view text, bool isLiteralName);

  // The storage grows on its own; `capacity` keeps the list's own counting,
  // which decides when the list is full.
  std::vector<std::string> items;
  std::vector<bool> literal;  // per entry
  uint32_t count = 0;
  uint32_t capacity = 0;
  bool overflow = false;
};

// The index of the entry that ends the options: the first "--" after entry
// 0 that is not a literal name; the list's size when there is none.
size_t optionsEndIndex(const ArgList& list);

}  // namespace vesko
