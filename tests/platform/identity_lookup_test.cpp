// The look-up of many paths on several threads: each path's result at its
// own place, whatever thread looked it up, and the same as one look-up.
#include "platform/identity_lookup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/file_times.h"
#include "support/test_support.h"

namespace vesko {
namespace {

using test::TempDir;
using test::writeFile;

TEST(IdentityLookup, EachPathAtItsPlaceOnAnyNumberOfThreads) {
  TempDir dir;
  // More paths than one thread's share, of sizes that tell them apart, with
  // a missing file and a folder among them.
  std::vector<std::string> names;
  for (int k = 0; k < 300; ++k) {
    std::string name = std::to_string(k);
    name.append(".jpg");
    names.push_back(dir.file(name));
    if (k % 7 != 3) writeFile(names.back(), std::string(static_cast<size_t>(k + 1), 'x'));
  }
  names[10] = dir.path();
  std::vector<const char*> paths;
  for (const std::string& n : names) paths.push_back(n.c_str());

  const UnixTime before = fileTimeToUnixTime(currentFileTime());
  for (unsigned workers : {1u, 4u, 0u}) {
    const PathIdentities looked = lookUpIdentities(paths, workers);
    ASSERT_EQ(looked.found.size(), paths.size());
    EXPECT_GE(looked.startNs, before.seconds * 1000000000 + before.nanoseconds);
    for (size_t k = 0; k < paths.size(); ++k) {
      FileIdentity one;
      const bool identified = regularFileIdentity(paths[k], one);
      ASSERT_EQ(looked.found[k].identified, identified) << paths[k];
      EXPECT_EQ(identified, k != 10 && k % 7 != 3) << paths[k];
      if (!identified) continue;
      EXPECT_EQ(looked.found[k].identity.size, k + 1);
      EXPECT_EQ(looked.found[k].identity.writeTimeNs, one.writeTimeNs);
      EXPECT_EQ(looked.found[k].identity.hasFileNo, one.hasFileNo);
      EXPECT_EQ(looked.found[k].identity.fileNo, one.fileNo);
    }
  }
  EXPECT_TRUE(lookUpIdentities({}, 0).found.empty());
}

}  // namespace
}  // namespace vesko
