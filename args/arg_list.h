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

  uint32_t size() const { return count; }
  bool overflowed() const { return overflow; }
  std::vector<std::string>& texts() { return items; }
  const std::vector<std::string>& texts() const { return items; }

  // Takes over another list's entries and capacity (the old entries go).
  void takeOver(ArgList&& other);

 private:
  // The storage grows on its own; `capacity` keeps the list's own counting,
  // which decides when the list is full.
  std::vector<std::string> items;
  uint32_t count = 0;
  uint32_t capacity = 0;
  bool overflow = false;
};

}  // namespace vesko
