#pragma once
// A picture set for the tests of the signature store and the runs over it:
// samples, progressive, CMYK and grey files, a turned copy, a cut file that
// draws a warning, files that fail to load and one that is no picture, all
// dated well in the past so that the store takes them.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <string>
#include <vector>

#include "e2e/decoded_sample.h"
#include "platform/file_identity.h"
#include "store/signature_store.h"
#include "support/test_support.h"

namespace vesko::test {

inline const std::string kStoreSamples = VESKO_SAMPLES_DIR;

// A time well before any run: 1 January 2020.
inline constexpr int64_t kOldSeconds = 1577836800;

// The files that load (the others are load errors, never stored).
inline const std::vector<std::string> kLoadingFiles = {
    "dunes.jpg",        "harbour.jpg",      "harbour-copy.jpg", "meadow.jpg",
    "tower.jpg",        "harbour-small.jpg", "meadow-small.jpg", "tower-grey.jpg",
    "harbour-cmyk.jpg", "meadow-prog.jpg",  "scene-cmyk-prog.jpg", "harbour-turned.jpg",
    "cut.jpg",          "notes.jpg"};

// Writes the set into `dir`, each file dated kOldSeconds plus its place.
inline void layOutStoreSet(const std::string& dir) {
  for (const char* name : {"dunes.jpg", "harbour.jpg", "harbour-copy.jpg", "meadow.jpg", "tower.jpg"})
    writeFile(dir + "/" + name, readFile(kStoreSamples + "/" + name));
  for (const char* name : {"harbour-small.jpg", "meadow-small.jpg", "tower-grey.jpg"})
    writeFile(dir + "/" + name, readFile(kStoreSamples + "/trip/" + name));
  const Bitmap harbour = decodedSample("harbour.jpg");
  writeFile(dir + "/harbour-cmyk.jpg", encodeCmykJpeg(harbour, 85));
  writeFile(dir + "/meadow-prog.jpg", encodeProgressiveJpeg(decodedSample("meadow.jpg"), 80));
  writeFile(dir + "/scene-cmyk-prog.jpg", encodeCmykJpeg(scene(160, 120, 3), 85, true));
  writeFile(dir + "/harbour-turned.jpg", encodeJpeg(turnedBitmap(harbour, 6), 85));
  std::vector<uint8_t> cut = encodeJpeg(scene(120, 90, 5));
  cut.resize(cut.size() / 2);
  writeFile(dir + "/cut.jpg", cut);
  writeFile(dir + "/notes.jpg", std::string("not a picture\n"));
  std::vector<uint8_t> garbage = {0xFF, 0xD8};
  for (int i = 0; i < 64; ++i) garbage.push_back(static_cast<uint8_t>(i * 37));
  writeFile(dir + "/bad.jpg", garbage);
  writeFile(dir + "/empty.jpg", std::string());
  int64_t when = kOldSeconds;
  for (const std::string& name : kLoadingFiles) setFileStamp(dir + "/" + name, when += 60);
  for (const char* name : {"bad.jpg", "empty.jpg"}) setFileStamp(dir + "/" + name, when += 60);
}

// Writes other bytes over the file in place (same size, same file) and
// gives it back its time. Its change time moves on: the store sees the
// change unless told (storeTakesChangeTimes).
// The time must be whole seconds.
inline void disguise(const std::string& path) {
  const FileStamp stamp = fileStamp(path);
  ASSERT_TRUE(stamp.found) << path;
  ASSERT_EQ(stamp.write.nanoseconds, 0u) << path;
  const std::vector<uint8_t> bytes(readFile(path).size(), 0x20);
  writeFile(path, bytes);
  setFileStamp(path, stamp.write.seconds);
}

// Gives every entry of the store `file` the change time its file under
// `dir` has now (files that are gone keep theirs), as if nothing the store
// compares had changed.
inline void storeTakesChangeTimes(const std::string& dir, const std::string& file) {
  struct Kept {
    std::string path;
    FileIdentity identity;
  };
  std::vector<Kept> kept;
  SignatureStore store;
  ASSERT_TRUE(store.open(file.c_str())) << store.error();
  ASSERT_TRUE(store.readAll([&](const StoreEntry& e) {
    kept.push_back({std::string(e.path), e.identity});
  })) << store.error();
  std::vector<FileIdentity> now;
  for (const Kept& k : kept) {
    FileIdentity id = k.identity;
    FileIdentity found;
    if (regularFileIdentity((dir + "/" + k.path).c_str(), found)) id.changeTimeNs = found.changeTimeNs;
    now.push_back(id);
  }
  ASSERT_TRUE(store.updateTimes(
      kept.size(), [&](size_t k) -> std::string_view { return kept[k].path; },
      [&](size_t k) -> const FileIdentity& { return kept[k].identity; },
      [&](size_t k) -> const FileIdentity& { return now[k]; }))
      << store.error();
}

// Disguises every file that loads and hides that from the store `store`
// (under `dir`): only a run that takes the files from the store still sees
// the old pictures.
inline void disguiseLoadingFiles(const std::string& dir, const std::string& store = "s.db") {
  for (const std::string& name : kLoadingFiles) disguise(dir + "/" + name);
  storeTakesChangeTimes(dir, dir + "/" + store);
}

inline std::vector<std::string> withArgs(std::vector<std::string> options,
                                         const std::vector<std::string>& more) {
  options.insert(options.end(), more.begin(), more.end());
  return options;
}

// The same standard output, standard error less the seconds, and status.
inline void expectSameRun(const RunResult& got, const RunResult& want) {
  EXPECT_EQ(got.out, want.out);
  EXPECT_EQ(maskSeconds(got.err), maskSeconds(want.err));
  EXPECT_EQ(got.status, want.status);
}

// Standard error without the lines that begin with `prefix`, and how many
// there were.
inline std::string withoutLines(const std::string& err, const std::string& prefix, int& count) {
  std::string rest;
  count = 0;
  for (const std::string& line : linesOf(err)) {
    if (line.rfind(prefix, 0) == 0)
      ++count;
    else
      rest += line + "\n";
  }
  return rest;
}

// An entry of a store, held by the test.
struct EntryCopy {
  StoreEntry entry;  // its views are not used: the strings below hold them
  std::string path, messages, signature, turned, facts;
};

// Rewrites every entry of the store `file` as `change` leaves it, with its
// checksum made again.
inline void rewriteEntries(const std::string& file,
                           const std::function<void(EntryCopy&)>& change) {
  std::vector<EntryCopy> kept;
  SignatureStore store;
  ASSERT_TRUE(store.open(file.c_str())) << store.error();
  ASSERT_TRUE(store.readAll([&](const StoreEntry& e) {
    kept.push_back({e, std::string(e.path), std::string(e.messages), std::string(e.signature),
                    std::string(e.turned), std::string(e.facts)});
  })) << store.error();
  for (EntryCopy& e : kept) change(e);
  ASSERT_TRUE(store.write(
      kept.size(),
      [&](size_t k, StoreEntry& e) {
        e = kept[k].entry;
        e.path = kept[k].path;
        e.messages = kept[k].messages;
        e.signature = kept[k].signature;
        e.turned = kept[k].turned;
        e.facts = kept[k].facts;
      },
      false))
      << store.error();
}

// The keys of the store's entries, each once per decode setting; fails the
// test when the store cannot be read.
inline std::vector<std::string> storedKeys(const std::string& file) {
  SignatureStore store;
  std::vector<std::string> keys;
  EXPECT_TRUE(store.open(file.c_str())) << store.error();
  EXPECT_TRUE(store.readAll([&](const StoreEntry& e) { keys.emplace_back(e.path); }))
      << store.error();
  std::sort(keys.begin(), keys.end());
  return keys;
}

}  // namespace vesko::test
