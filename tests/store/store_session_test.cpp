// A run's use of the store, below the program: which files it stores.
#include "store/store_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/store_fixture.h"

namespace vesko {
namespace {

// A file written less than two seconds before the run looked at it is not
// stored (a change within the file system's time resolution could leave
// its time as it was); one written ten seconds before is. The times are
// given to the session as a look-up found them.
TEST(StoreSession, FilesWrittenJustBeforeTheRunAreNotStored) {
  constexpr int64_t kSecond = 1000000000;
  struct Case {
    const char* name;
    int64_t writtenBeforeStart;
    bool stored;
  };
  const Case cases[] = {
      {"written ten seconds before", 10 * kSecond, true},
      {"written a second before", kSecond, false},
      {"written two seconds before", 2 * kSecond, false},
      {"dated after the start", -kSecond, false},
  };
  test::TempDir dir;
  std::vector<std::string> names;
  for (const Case& c : cases) {
    names.push_back(dir.file(std::string(c.name) + ".jpg"));
    test::writeFile(names.back(), test::readFile(test::kStoreSamples + "/dunes.jpg"));
  }
  std::vector<const char*> paths;
  PathIdentities known;
  known.startNs = int64_t{1800000000} * kSecond;
  for (size_t k = 0; k < names.size(); ++k) {
    paths.push_back(names[k].c_str());
    PathIdentity found;
    ASSERT_TRUE(regularFileIdentity(paths[k], found.identity));
    found.identified = true;
    found.identity.writeTimeNs = known.startNs - cases[k].writtenBeforeStart;
    known.found.push_back(found);
  }

  const std::string file = dir.file("s.db");
  StoreSession session;
  ASSERT_TRUE(session.open(file.c_str(), {}, stderr));
  session.lookUp(paths, 1, &known);
  std::vector<SignatureHandle> records;  // alive until the write is done
  std::vector<uint8_t> buffer;
  ASSERT_TRUE(session.load(paths, 1, buffer, [&](LoadedFile& loaded) {
    records.push_back(std::move(loaded.record));
    return true;
  }, LoadLimits{}));
  session.startWrite();
  session.finishWrite();
  session.close();

  std::vector<std::string> want;
  for (size_t k = 0; k < names.size(); ++k)
    if (cases[k].stored) want.push_back(storeKey(paths[k]));
  EXPECT_EQ(test::storedKeys(file), want);
}

}  // namespace
}  // namespace vesko
