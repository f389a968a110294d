/*
 * Builds the argument list, keeping each text with two marks, literal and found, at the same
 * index; the public append methods all end in append, which enforces the limit.
 */
#include "args/arg_list.h"

#include <utility>

namespace vesko {

bool ArgList::appendArg(const char* text) {
  if (!text) return true;
  return appendArg(std::string_view(text));
}

bool ArgList::appendArg(std::string_view text) { return append(text, false); }

bool ArgList::appendLiteral(std::string_view text) { return append(text, true); }

bool ArgList::appendFound(std::string_view text) { return append(text, false, true); }

bool ArgList::append(std::string_view text, bool isLiteralName, bool wasFound) {
  // Overflow is sticky: after one refused entry, each later append fails too.
  if (overflow) return false;
  if (count == limit) {
    overflow = true;
    return false;
  }
  items.emplace_back(text);
  literal.push_back(isLiteralName);
  found.push_back(wasFound);
  ++count;
  return true;
}

void ArgList::takeOver(ArgList&& other) {
  items = std::move(other.items);
  literal = std::move(other.literal);
  found = std::move(other.found);
  count = other.count;
  limit = other.limit;
  overflow = other.overflow;
  // A moved-from vector has unspecified contents, so clearing makes the other list truly empty,
  // matching its count of 0.
  other.items.clear();
  other.literal.clear();
  other.found.clear();
  other.count = 0;
}

size_t optionsEndIndex(const ArgList& list) {
  const std::vector<std::string>& texts = list.texts();
  // Starts at 1 because entry 0 is not an option.
  for (size_t i = 1; i < texts.size(); ++i)
    if (texts[i] == "--" && !list.isLiteral(i)) return i;
  return texts.size();
}

}  // namespace vesko
