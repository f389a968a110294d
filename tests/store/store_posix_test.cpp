// The store where only POSIX systems let a test reach: a run killed in the
// middle of its write, and a store in a folder the run may not write.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "store/record_codec.h"
#include "store/store_fixture.h"
#include "support/test_support_posix.h"

namespace vesko {
namespace {

using test::expectSameRun;
using test::runVesko;

// A process killed after its write transaction began, having replaced
// every entry by a wrong record and added many more (so that SQLite has
// written pages of the database itself): the next run finds the store as
// it was before and prints what a run from the files prints.
TEST(StorePosix, AWriteCutShortLeavesTheStoreAsItWas) {
  test::TempDir dir;
  test::layOutStoreSet(dir.path());
  const std::vector<std::string> files = {"-a", "-c", "**.jpg"};
  const std::vector<std::string> stored = test::withArgs({"--db=s.db"}, files);
  const test::RunResult plain = runVesko(files, dir.path());
  ASSERT_EQ(runVesko(stored, dir.path()).status, 0);
  // Before the write is cut short: telling the store the new change times
  // would roll its journal back.
  test::disguiseLoadingFiles(dir.path());
  const std::string file = dir.file("s.db");

  const std::string reached = test::inChildProcess([&file]() -> std::string {
    SignatureStore store;
    if (!store.open(file.c_str())) return "open: " + store.error();
    std::vector<std::string> keys;
    std::vector<FileIdentity> identities;
    store.readAll([&](const StoreEntry& e) {
      keys.emplace_back(e.path);
      identities.push_back(e.identity);
    });
    const std::string wrong = encodeSignature(ImageSignature());
    const size_t fillers = 20000;
    std::string key;
    store.write(
        keys.size() + fillers,
        [&](size_t k, StoreEntry& e) {
          if (k + 1 == keys.size() + fillers) {
            // The transaction is under way: the process dies here.
            raise(SIGKILL);
          }
          key = k < keys.size() ? keys[k] : "filler/" + std::to_string(k) + ".jpg";
          e.path = key;
          if (k < keys.size()) e.identity = identities[k];
          e.signature = wrong;
        },
        false);
    return "not killed";
  });
  ASSERT_EQ(reached, "");  // the child died before it could answer
  EXPECT_TRUE(std::filesystem::exists(file + "-journal"));
  EXPECT_GT(std::filesystem::file_size(file), 100000u);  // pages already written

  expectSameRun(runVesko(stored, dir.path()), plain);
  EXPECT_FALSE(std::filesystem::exists(file + "-journal"));
}

// The run reads the store but cannot write it: the files the store holds
// come from it, the new file is decoded, one line says the store was not
// written, and the output is that of a run without the store.
TEST(StorePosix, AStoreInAFolderTheRunMayNotWriteIsReadOnly) {
  test::TempDir dir;
  test::layOutStoreSet(dir.path());
  test::createDirectories(dir.file("db"));
  ASSERT_EQ(runVesko({"--db=db/s.db", "**.jpg"}, dir.path()).status, 0);
  test::writeFile(dir.file("dunes-again.jpg"), test::readFile(dir.file("dunes.jpg")));
  test::setFileStamp(dir.file("dunes-again.jpg"), test::kOldSeconds);
  const std::vector<std::string> files = {"-a", "-c", "**.jpg"};
  const test::RunResult plain = runVesko(files, dir.path());
  test::giveTreeToUnprivilegedUser(dir.path());
  if (!test::unprivilegedCanReach(dir.path()))
    GTEST_SKIP() << "the temporary directory is out of an unprivileged user's reach";
  if (!test::unprivilegedCanRunVesko())
    GTEST_SKIP() << "the built binary is out of an unprivileged user's reach";
  test::disguiseLoadingFiles(dir.path(), "db/s.db");  // after the change of owner, a change too
  ASSERT_EQ(chmod(dir.file("db").c_str(), 0555), 0);

  const test::RunResult r =
      test::runVeskoWith(test::withArgs({"--db=db/s.db"}, files), dir.path(), test::dropRootRights);
  chmod(dir.file("db").c_str(), 0755);
  int lines = 0;
  const std::string rest = test::withoutLines(r.err, "store db/s.db not written: ", lines);
  EXPECT_EQ(lines, 1) << r.err;
  EXPECT_EQ(r.out, plain.out);
  EXPECT_EQ(test::maskSeconds(rest), test::maskSeconds(plain.err));
  EXPECT_EQ(r.status, 0);
}

}  // namespace
}  // namespace vesko
