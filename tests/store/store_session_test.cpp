// A run's use of the store, below the program: which files it stores.
#include "store/store_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/record_codec.h"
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

// A store read in ranges of paths, each on a thread and a connection of its
// own, gives every file the record of a read in one range; an entry damaged
// in any range leaves the store unused.
TEST(StoreSession, AStoreReadInRangesGivesTheRecordsOfOneRead) {
  test::TempDir dir;
  test::layOutStoreSet(dir.path());
  std::vector<std::string> names;
  for (const std::string& name : test::kLoadingFiles) names.push_back(dir.file(name));
  for (int k = 0; k < 24; ++k) {
    names.push_back(dir.file("copy-" + std::to_string(k) + ".jpg"));
    test::writeFile(names.back(), test::readFile(dir.file(test::kLoadingFiles[k % 5])));
    test::setFileStamp(names.back(), test::kOldSeconds + k);
  }
  std::vector<const char*> paths;
  for (const std::string& name : names) paths.push_back(name.c_str());
  const std::string file = dir.file("s.db");
  // Every file's record, as one session of `settings` gets it.
  const auto recordsOf = [&](size_t pathsPerReader, unsigned workers, size_t& stored) {
    StoreSession::Settings settings;
    settings.pathsPerReader = pathsPerReader;
    StoreSession session;
    std::vector<std::string> records;
    EXPECT_TRUE(session.open(file.c_str(), settings, stderr));
    session.lookUp(paths, workers);
    stored = session.storedCount();
    std::vector<SignatureHandle> kept;  // alive until the write is done
    std::vector<uint8_t> buffer;
    EXPECT_TRUE(session.load(paths, workers, buffer, [&](LoadedFile& loaded) {
      records.push_back(encodeSignature(*loaded.record));
      kept.push_back(std::move(loaded.record));
      return true;
    }, LoadLimits{}));
    session.startWrite();
    session.finishWrite();
    session.close();
    return records;
  };
  size_t stored = 0;
  const std::vector<std::string> decoded = recordsOf(StoreSession::kPathsPerReader, 1, stored);
  EXPECT_EQ(stored, 0u);
  const std::vector<std::string> whole = recordsOf(StoreSession::kPathsPerReader, 1, stored);
  EXPECT_EQ(stored, paths.size());
  EXPECT_EQ(whole, decoded);
  for (const size_t perReader : {1u, 3u, 7u}) {
    SCOPED_TRACE(perReader);
    EXPECT_EQ(recordsOf(perReader, 4, stored), whole);
    EXPECT_EQ(stored, paths.size());
  }
  // The last entry by path damaged: a read in ranges finds it too.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "UPDATE entry SET data = substr(data, 1, 90) || zeroblob(length(data) - 90)"
                         " WHERE path = (SELECT max(path) FROM entry)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  EXPECT_EQ(recordsOf(3, 4, stored), whole);
  EXPECT_EQ(stored, 0u);
}

}  // namespace
}  // namespace vesko
