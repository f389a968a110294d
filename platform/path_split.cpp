#include "platform/path_split.h"

namespace vesko {

size_t directoryPrefixLength(std::string_view path) {
  const size_t last = path.find_last_of("/\\");
  return last == std::string_view::npos ? 0 : last + 1;
}

}  // namespace vesko
