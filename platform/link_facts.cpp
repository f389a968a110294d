#include "platform/link_facts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/file_open.h"

namespace vesko {

LinkFacts linkFactsOf(const char* path) {
  LinkFacts facts;
  const std::string native = nativePath(path);
  struct stat own{};
  if (::lstat(native.c_str(), &own) != 0) return facts;
  facts.found = true;
  facts.symbolicLink = S_ISLNK(own.st_mode);
  if (facts.symbolicLink) {
    // The link's size is its text's length, which may change meanwhile:
    // the buffer grows until the text fits with a byte to spare.
    std::vector<char> text(own.st_size > 0 ? static_cast<size_t>(own.st_size) + 1 : 256);
    for (;;) {
      const ssize_t n = ::readlink(native.c_str(), text.data(), text.size());
      if (n < 0) break;
      if (static_cast<size_t>(n) < text.size()) {
        facts.target.assign(text.data(), static_cast<size_t>(n));
        break;
      }
      if (text.size() >= (size_t{1} << 20)) break;
      text.resize(text.size() * 2);
    }
    struct stat target{};
    if (::stat(native.c_str(), &target) == 0)
      facts.hardLinks = static_cast<uint32_t>(target.st_nlink);
  } else {
    facts.hardLinks = static_cast<uint32_t>(own.st_nlink);
  }
  return facts;
}

}  // namespace vesko
