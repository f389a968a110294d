// The real binary with --db over runs that change between them: pairs of
// files the store holds unchanged since they were measured together are
// taken from it, every other pair is measured, and each run prints what the
// run without the store prints.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "store/signature_store.h"
#include "store/store_fixture.h"
#include "store/stored_pairs.h"

namespace vesko {
namespace {

using test::expectSameRun;
using test::runVesko;

// The store set, with a copy of two of its files (records with equal
// fields) and a folder `b` holding pictures like some of the others.
void layOutPairSet(const std::string& dir) {
  test::layOutStoreSet(dir);
  int64_t when = test::kOldSeconds - 3600;
  for (const char* name : {"dunes.jpg", "meadow.jpg"}) {
    const std::string copy = dir + "/copy-" + name;
    test::writeFile(copy, test::readFile(dir + "/" + name));
    test::setFileStamp(copy, when += 60);
  }
  test::createDirectories(dir + "/b");
  for (const char* name : {"harbour.jpg", "tower.jpg", "harbour-small.jpg"}) {
    test::writeFile(dir + "/b/" + name, test::readFile(dir + "/" + name));
    test::setFileStamp(dir + "/b/" + name, when += 60);
  }
}

// Writes the bytes of `from` over `to`, dated in the past.
void replaceWith(const std::string& dir, const char* to, const char* from) {
  test::writeFile(dir + "/" + to, test::readFile(dir + "/" + from));
  test::setFileStamp(dir + "/" + to, test::kOldSeconds + 7 * 86400);
}

TEST(StorePairsEndToEnd, EveryRunPrintsWhatTheRunWithoutTheStorePrints) {
  using Args = std::vector<std::string>;
  struct Case {
    const char* name;
    std::vector<Args> runs;  // in turn, each with --db
    // Done to the files just before the last run.
    std::function<void(const std::string& dir)> change;
  };
  const Args all = {"-a", "*.jpg"};
  const Case cases[] = {
      {"nothing changed", {all, all, all}, nullptr},
      {"one file changed", {all, all},
       [](const std::string& d) { replaceWith(d, "tower.jpg", "harbour.jpg"); }},
      {"one of two copies changed", {all, all},
       [](const std::string& d) { replaceWith(d, "copy-dunes.jpg", "meadow.jpg"); }},
      {"one file gone", {all, all},
       [](const std::string& d) { std::filesystem::remove(d + "/harbour-copy.jpg"); }},
      {"one file new", {all, all},
       [](const std::string& d) { replaceWith(d, "new.jpg", "harbour-small.jpg"); }},
      {"the decode setting changed", {all, {"-i", "-a", "*.jpg"}, all, {"-i", "-a", "*.jpg"}},
       nullptr},
      {"every orientation, then not", {{"-r", "-a", "*.jpg"}, all, {"-r", "-a", "*.jpg"}},
       [](const std::string& d) { replaceWith(d, "meadow.jpg", "harbour-turned.jpg"); }},
      {"another folder, then both",
       {all, {"-a", "b/*.jpg"}, {"-a", "*.jpg", "b/*.jpg"}, {"-a", "*.jpg", "b/*.jpg"}}, nullptr},
      {"fewer files, then all again", {all, {"-a", "h*.jpg"}, all}, nullptr},
      // copy-dunes.jpg, a reference file now, is in one group with dunes.jpg.
      {"reference files",
       {all, {"-a", "--ref=b/harbour.jpg", "--ref=tower.jpg", "--ref=copy-dunes.jpg", "*.jpg"}, all},
       [](const std::string& d) { replaceWith(d, "dunes.jpg", "meadow-small.jpg"); }},
      {"groups", {{"-j"}, {"-j"}, {"-nd"}}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    layOutPairSet(dir.path());
    for (size_t k = 0; k < c.runs.size(); ++k) {
      SCOPED_TRACE("run " + std::to_string(k + 1));
      Args args = c.runs[k];
      if (args.size() == 1) args.push_back("*.jpg");
      if (k + 1 == c.runs.size() && c.change) c.change(dir.path());
      const test::RunResult plain = runVesko(args, dir.path());
      ASSERT_EQ(plain.status, 0);
      expectSameRun(runVesko(test::withArgs({"--db=s.db"}, args), dir.path()), plain);
    }
  }
}

// The run takes the stored pairs as they are: with their hits taken away
// (and the checksum made again) a run of files all from the store finds no
// pair, while a file changed since is measured against every other.
TEST(StorePairsEndToEnd, ThePairsOfUnchangedFilesComeFromTheStore) {
  test::TempDir dir;
  layOutPairSet(dir.path());
  const std::vector<std::string> run = {"--db=s.db", "-j", "*.jpg"};
  const test::RunResult plain = runVesko({"-j", "*.jpg"}, dir.path());
  ASSERT_EQ(runVesko(run, dir.path()).status, 0);
  const auto dropHits = [&dir] {
    SignatureStore store;
    ASSERT_TRUE(store.open(dir.file("s.db").c_str())) << store.error();
    std::string bytes;
    ASSERT_TRUE(store.readPairs(storedPairsSetting(true, false), bytes)) << store.error();
    StoredPairs pairs;
    ASSERT_TRUE(decodePairs(bytes, pairs));
    ASSERT_FALSE(pairs.hits.empty());
    pairs.hits.clear();
    ASSERT_TRUE(store.writePairs(storedPairsSetting(true, false), encodePairs(pairs)));
  };
  dropHits();
  const test::RunResult without = runVesko(run, dir.path());
  EXPECT_EQ(without.out.find("harbour-small.jpg"), std::string::npos) << without.out;
  EXPECT_NE(plain.out.find("harbour-small.jpg"), std::string::npos) << plain.out;
  // Copies share a class whatever the store holds.
  EXPECT_NE(without.out.find("harbour-copy.jpg"), std::string::npos) << without.out;
  // The pairs went back as the run knew them: still none.
  EXPECT_EQ(runVesko(run, dir.path()).out, without.out);
  // harbour-small.jpg changed (to its own bytes, dated otherwise): its
  // pairs are measured again, those of the others are still taken.
  replaceWith(dir.path(), "harbour-small.jpg", "harbour-small.jpg");
  const test::RunResult changed = runVesko(run, dir.path());
  EXPECT_NE(changed.out.find("harbour-small.jpg"), std::string::npos) << changed.out;
  EXPECT_NE(changed.out, plain.out);
}

}  // namespace
}  // namespace vesko
