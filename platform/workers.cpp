#include "platform/workers.h"

#include <algorithm>

namespace vesko {

unsigned workerCount(unsigned setting) {
  if (setting != 0) return setting;
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace vesko
