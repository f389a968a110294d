#include "args/arg_list.h"

#include <utility>

namespace vesko {

namespace {
constexpr uint32_t kCapacityStep = 4096;
constexpr uint32_t kCapacityLimit = 0xFFFFFFFFu;
}  // namespace

uint32_t initialArgCapacity(uint32_t n) {
  const uint64_t rounded = (static_cast<uint64_t>(n) + kCapacityStep) / kCapacityStep * kCapacityStep;
  return rounded > kCapacityLimit ? kCapacityLimit : static_cast<uint32_t>(rounded);
}

std::optional<uint32_t> grownArgCapacity(uint32_t capacity) {
  if (capacity == kCapacityLimit) return std::nullopt;
  if (capacity > kCapacityLimit - kCapacityStep) return kCapacityLimit;
  return capacity + kCapacityStep;
}

bool ArgList::appendArg(const char* text) {
  if (!text) return true;
  return appendArg(std::string_view(text));
}

bool ArgList::appendArg(std::string_view text) { return append(text, false); }

bool ArgList::appendLiteral(std::string_view text) { return append(text, true); }

bool ArgList::append(std::string_view text, bool isLiteralName) {
  if (overflow) return false;
  if (count == capacity) {
    const std::optional<uint32_t> grown = grownArgCapacity(capacity);
    if (!grown) {
      overflow = true;
      return false;
    }
    capacity = *grown;
  }
  items.emplace_back(text);
  literal.push_back(isLiteralName);
  ++count;
  return true;
}

void ArgList::takeOver(ArgList&& other) {
  items = std::move(other.items);
  literal = std::move(other.literal);
  count = other.count;
  capacity = other.capacity;
  overflow = other.overflow;
  other.items.clear();
  other.literal.clear();
  other.count = 0;
}

size_t optionsEndIndex(const ArgList& list) {
  const std::vector<std::string>& texts = list.texts();
  for (size_t i = 1; i < texts.size(); ++i)
    if (texts[i] == "--" && !list.isLiteral(i)) return i;
  return texts.size();
}

}  // namespace vesko
