/*
 * Works out how many threads to use from limits given as text or as counts. The cgroup parsers
 * reduce kernel text to a processor count in which 0 means no limit, so text that cannot be read
 * counts as no quota. processorsWithin joins such a count with the affinity, and workerCount asks
 * for the process's allowance only when the setting is 0.
 */
#include "platform/workers.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace vesko {

namespace {

std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// A whole decimal number, optionally negative; false for anything else.
bool wholeNumber(std::string_view text, int64_t& value) {
  // Trimming drops the newline that ends a kernel file's text; the number must then reach the very
  // end, so "12x" and "1 2" are refused.
  text = trimmed(text);
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && at == end;
}

// ceil(quota / period) processors, at least 1; 0 for no limit or nonsense.
unsigned quotaShare(int64_t quota, int64_t period) {
  if (quota <= 0 || period <= 0) return 0;
  // A quota of 150000 over a period of 100000 gives 1 + 1 = 2. Rounding up by the remainder cannot
  // overflow as quota + period - 1 could, and the cap keeps the value in range for the cast.
  const int64_t share = quota / period + (quota % period != 0 ? 1 : 0);
  return static_cast<unsigned>(std::min<int64_t>(share, 1u << 20));
}

}  // namespace

unsigned workerCount(unsigned setting) {
  if (setting != 0) return setting;
  return processorsAllowed();
}

unsigned processorsOfCpuMax(std::string_view text) {
  text = trimmed(text);
  const size_t space = text.find_first_of(" \t");
  const std::string_view quotaText = text.substr(0, space);
  // The period may be left out; the kernel's default is 100 ms.
  const std::string_view periodText =
      space == std::string_view::npos ? std::string_view("100000") : text.substr(space + 1);
  if (quotaText == "max") return 0;
  int64_t quota = 0, period = 0;
  if (!wholeNumber(quotaText, quota) || !wholeNumber(periodText, period)) return 0;
  return quotaShare(quota, period);
}

unsigned processorsOfCfs(std::string_view quotaText, std::string_view periodText) {
  int64_t quota = 0, period = 0;
  if (!wholeNumber(quotaText, quota) || !wholeNumber(periodText, period)) return 0;
  return quotaShare(quota, period);
}

CgroupPaths cgroupPathsOf(std::string_view text) {
  CgroupPaths paths;
  while (!text.empty()) {
    const size_t newline = text.find('\n');
    const std::string_view line = text.substr(0, newline);
    text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
    // hierarchy-ID:controller-list:path
    const size_t first = line.find(':');
    if (first == std::string_view::npos) continue;
    const size_t second = line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view id = line.substr(0, first);
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    // Everything after the second colon is the path, so a colon within it is kept.
    const std::string_view path = line.substr(second + 1);
    if (id == "0" && controllers.empty()) {
      paths.unified = std::string(path);
      continue;
    }
    for (std::string_view rest = controllers; !rest.empty();) {
      const size_t comma = rest.find(',');
      // Names are compared whole, so "cpuacct" does not pass for "cpu": in "4:cpuacct,cpu:/a" the
      // second name matches and paths.cpu becomes "/a".
      if (rest.substr(0, comma) == "cpu") {
        paths.cpu = std::string(path);
        break;
      }
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
  }
  return paths;
}

unsigned processorsWithin(unsigned affinityProcessors, unsigned quotaProcessors,
                          unsigned fallback) {
  unsigned count = affinityProcessors != 0 ? affinityProcessors : fallback;
  if (quotaProcessors != 0) count = std::min(count, quotaProcessors);
  // With affinity unknown and a fallback of 0, which hardware_concurrency may return, the count is
  // 0 here whatever the quota; a pass still needs one thread.
  return std::max(1u, count);
}

}  // namespace vesko
