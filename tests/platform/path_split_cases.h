/*
 * Checks directoryPrefixLength against a table of paths; the path itself is the trace, so a
 * failure names its row.
 */
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/path_split.h"

namespace vesko {

struct PrefixCase {
  std::string path;
  size_t prefix;
};

inline void expectPrefixes(const std::vector<PrefixCase>& cases) {
  for (const PrefixCase& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(directoryPrefixLength(c.path), c.prefix);
  }
}

}  // namespace vesko
