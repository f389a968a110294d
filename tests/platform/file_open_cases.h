#pragma once
// A table of paths and whether openRegularFile opens each; what it opens must
// read "abc".
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/file_open.h"

namespace vesko::test {

struct OpenCase {
  const char* name;
  std::string path;
  bool opens;
};

inline void expectOpens(const std::vector<OpenCase>& cases) {
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    FILE* f = openRegularFile(c.path.c_str(), "rb");
    EXPECT_EQ(f != nullptr, c.opens);
    if (f) {
      char buf[4] = {};
      EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 3u);
      EXPECT_STREQ(buf, "abc");
      std::fclose(f);
    }
  }
}

}  // namespace vesko::test
