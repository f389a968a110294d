// On Windows a ':' ends a drive name.
#include "platform/path_split_cases.h"

namespace vesko {
namespace {

TEST(PathSplit, ColonEndsADrive) {
  expectPrefixes({{"c:a.jpg", 2}, {"C:\\photos\\*.jpg", 10}, {"C:*", 2}});
}

}  // namespace
}  // namespace vesko
