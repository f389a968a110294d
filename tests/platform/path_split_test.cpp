// Where a path's directory prefix ends.
#include "platform/path_split.h"

#include "platform/path_split_cases.h"

namespace vesko {
namespace {

TEST(PathSplit, SlashesSeparateDirectories) {
  expectPrefixes({
      {"", 0},
      {"a.jpg", 0},
      {"photos/a.jpg", 7},
      {"a/b\\c/*.jpg", 6},
      {"/", 1},
      {"dir/", 4},
      // UTF-8 names: no byte of a multi-byte character is a separator.
      {"caf\xc3\xa9/\xe5\x86\x99\xe7\x9c\x9f.jpg", 6},
  });
}

}  // namespace
}  // namespace vesko
