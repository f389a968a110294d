// Elsewhere than on Windows a ':' is part of a name.
#include "platform/path_split_cases.h"

namespace vesko {
namespace {

TEST(PathSplit, ColonIsPartOfAName) { expectPrefixes({{"c:a.jpg", 0}, {"dir/12:30.jpg", 4}}); }

}  // namespace
}  // namespace vesko
