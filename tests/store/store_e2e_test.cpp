// The real binary with --db: a run from the store prints what a run from
// the files prints, a store entry is used only for the very file it was
// made from, and a store that cannot serve leaves the run as it would be
// without it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include "store/record_codec.h"
#include "store/store_fixture.h"

namespace vesko {
namespace {

using test::expectSameRun;
using test::runVesko;

// Every file, and two of them once more, one with the other separator.
const std::vector<std::string> kAllFiles = {"**.jpg", "dunes.jpg", "./tower.jpg", ".\\tower.jpg"};

TEST(StoreEndToEnd, RunsFromTheStorePrintWhatRunsFromTheFilesPrint) {
  const std::vector<std::vector<std::string>> modes = {
      {}, {"-s"}, {"-a"}, {"-nd"}, {"-c"}, {"-C"}, {"-j"}, {"-v", "-a"}, {"-r"}, {"-r", "-j"},
      {"-i", "-a"}, {"-j", "-a", "--facts"}};
  for (const auto& mode : modes) {
    std::string label;
    for (const std::string& o : mode) label += o + " ";
    SCOPED_TRACE(label);
    test::TempDir dir;
    test::layOutStoreSet(dir.path());
    const std::vector<std::string> files = test::withArgs(mode, kAllFiles);
    const std::vector<std::string> stored = test::withArgs({"--db=s.db"}, files);
    const test::RunResult plain = runVesko(files, dir.path());
    ASSERT_EQ(plain.status, 0);
    ASSERT_NE(plain.err.find("premature end of data segment"), std::string::npos) << plain.err;
    expectSameRun(runVesko(stored, dir.path()), plain);
    // Only a run that takes every picture from the store still sees them.
    test::disguiseLoadingFiles(dir.path());
    expectSameRun(runVesko(stored, dir.path()), plain);
  }
}

// Each change makes the file's entry not its own any more: the run decodes
// it again (or finds it gone) and prints what a run without the store does.
TEST(StoreEndToEnd, AChangedFileIsDecodedAgain) {
  const auto otherPictureOfTheSameSize = [](const std::string& path) {
    std::vector<uint8_t> other = test::encodeJpeg(test::solid(64, 48, 200, 30, 30));
    const size_t size = test::readFile(path).size();
    EXPECT_LT(other.size(), size);
    other.resize(size, 0);  // libjpeg stops at the end-of-image marker
    return other;
  };
  struct Case {
    const char* name;
    void (*change)(const std::string& dir, const std::vector<uint8_t>& other);
  };
  const Case cases[] = {
      {"other picture, same size and file, time one second on",
       [](const std::string& dir, const std::vector<uint8_t>& other) {
         const std::string path = dir + "/harbour-copy.jpg";
         const test::FileStamp stamp = test::fileStamp(path);
         test::writeFile(path, other);
         test::setFileStamp(path, stamp.write.seconds + 1);
       }},
      {"other picture, same size and time, another file",
       [](const std::string& dir, const std::vector<uint8_t>& other) {
         const std::string path = dir + "/harbour-copy.jpg";
         const test::FileStamp stamp = test::fileStamp(path);
         test::writeFile(dir + "/new.tmp", other);
         test::setFileStamp(dir + "/new.tmp", stamp.write.seconds);
         std::filesystem::rename(dir + "/new.tmp", path);
       }},
      {"other picture, same size, time and file (rewritten in place and dated back)",
       [](const std::string& dir, const std::vector<uint8_t>& other) {
         const std::string path = dir + "/harbour-copy.jpg";
         const test::FileStamp stamp = test::fileStamp(path);
         test::writeFile(path, other);
         test::setFileStamp(path, stamp.write.seconds);
       }},
      {"other picture and size, same time and file",
       [](const std::string& dir, const std::vector<uint8_t>& other) {
         const std::string path = dir + "/harbour-copy.jpg";
         const test::FileStamp stamp = test::fileStamp(path);
         std::vector<uint8_t> longer = other;
         longer.resize(longer.size() + 16, 0);
         test::writeFile(path, longer);
         test::setFileStamp(path, stamp.write.seconds);
       }},
      {"two files swap their names",
       [](const std::string& dir, const std::vector<uint8_t>&) {
         std::filesystem::rename(dir + "/tower.jpg", dir + "/swap.tmp");
         std::filesystem::rename(dir + "/dunes.jpg", dir + "/tower.jpg");
         std::filesystem::rename(dir + "/swap.tmp", dir + "/dunes.jpg");
       }},
      {"moved to another folder",
       [](const std::string& dir, const std::vector<uint8_t>&) {
         test::createDirectories(dir + "/moved");
         std::filesystem::rename(dir + "/meadow.jpg", dir + "/moved/meadow.jpg");
       }},
      {"gone",
       [](const std::string& dir, const std::vector<uint8_t>&) {
         std::filesystem::remove(dir + "/harbour.jpg");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    test::layOutStoreSet(dir.path());
    const std::vector<uint8_t> other = otherPictureOfTheSameSize(dir.file("harbour-copy.jpg"));
    const std::vector<std::string> files = {"-a", "-c", "**.jpg"};
    const std::vector<std::string> stored = test::withArgs({"--db=s.db"}, files);
    const test::RunResult before = runVesko(stored, dir.path());
    ASSERT_EQ(before.status, 0);
    c.change(dir.path(), other);
    const test::RunResult plain = runVesko(files, dir.path());
    EXPECT_NE(plain.out, before.out);  // an entry used in error would show
    expectSameRun(runVesko(stored, dir.path()), plain);
  }
}

// An entry serves a later run only with the decode setting it was made
// with, and a run with -r only when it holds the other orientations.
TEST(StoreEndToEnd, EntriesServeOnlyRunsThatTheyFit) {
  struct Case {
    std::vector<std::string> first;
    std::vector<std::string> second;
    bool used;
  };
  const Case cases[] = {
      {{"-i"}, {}, false},
      {{}, {"-i"}, false},
      {{"-i"}, {"-i"}, true},
      {{}, {"-r"}, false},
      {{"-r"}, {}, true},
      {{"-r"}, {"-r"}, true},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& o : c.first) label += o + " ";
    label += "then ";
    for (const std::string& o : c.second) label += o + " ";
    SCOPED_TRACE(label);
    test::TempDir dir;
    test::layOutStoreSet(dir.path());
    const std::vector<std::string> second = test::withArgs(c.second, {"-a", "-c", "**.jpg"});
    const test::RunResult fromFiles = runVesko(second, dir.path());
    ASSERT_EQ(runVesko(test::withArgs({"--db=s.db", "-a"}, test::withArgs(c.first, kAllFiles)),
                       dir.path())
                  .status,
              0);
    test::disguiseLoadingFiles(dir.path());
    const test::RunResult fromDisguised = runVesko(second, dir.path());
    ASSERT_NE(fromDisguised.out, fromFiles.out);
    expectSameRun(runVesko(test::withArgs({"--db=s.db"}, second), dir.path()),
                  c.used ? fromFiles : fromDisguised);
  }
}

// Makes a database of another program, or a store of another format: the
// run must leave it as it is.
void makeDatabase(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// A store that cannot serve: one line naming it and saying why, and the run
// prints what it prints without the store. A file that is not a store is
// left as it was.
TEST(StoreEndToEnd, AStoreThatCannotServeIsOneLineAndTheRunGoesOn) {
  struct Case {
    const char* name;
    std::string store;  // under the run's folder
    void (*make)(const std::string& dir);
    const char* reason;  // in the line
    bool keepsBytes;
  };
  const Case cases[] = {
      {"a text file", "s.db",
       [](const std::string& dir) { test::writeFile(dir + "/s.db", std::string(4096, 'x')); },
       "file is not a database", true},
      {"a cut store", "s.db",
       [](const std::string& dir) {
         runVesko({"-r", "--db=s.db", "**.jpg"}, dir);
         std::vector<uint8_t> bytes = test::readFile(dir + "/s.db");
         ASSERT_GT(bytes.size(), 16384u);
         bytes.resize(bytes.size() / 2);
         test::writeFile(dir + "/s.db", bytes);
       },
       "malformed", true},
      {"another program's database", "s.db",
       [](const std::string& dir) {
         makeDatabase(dir + "/s.db", "CREATE TABLE photos (name TEXT); INSERT INTO photos VALUES ('x')");
       },
       "another program's database", true},
      {"a store of a later format", "s.db",
       [](const std::string& dir) {
         runVesko({"--db=s.db", "**.jpg"}, dir);
         makeDatabase(dir + "/s.db", "PRAGMA user_version = 6");
       },
       "format 6, this program reads format 5", true},
      {"a store of the format before, without the pairs", "s.db",
       [](const std::string& dir) {
         runVesko({"--db=s.db", "**.jpg"}, dir);
         makeDatabase(dir + "/s.db", "DROP TABLE pairs; DROP TABLE numbering; PRAGMA user_version = 4");
       },
       "format 4, this program reads format 5", true},
      {"a store of an older format", "s.db",
       [](const std::string& dir) {
         runVesko({"--db=s.db", "**.jpg"}, dir);
         makeDatabase(dir + "/s.db", "PRAGMA user_version = 3");
       },
       "format 3, this program reads format 5", true},
      {"a store of a still older format", "s.db",
       [](const std::string& dir) {
         runVesko({"--db=s.db", "**.jpg"}, dir);
         makeDatabase(dir + "/s.db", "PRAGMA user_version = 2");
       },
       "format 2, this program reads format 5", true},
      {"entries changed behind the store's back", "s.db",
       [](const std::string& dir) {
         runVesko({"--db=s.db", "**.jpg"}, dir);
         // Every byte past the header of each entry's row made zero.
         makeDatabase(dir + "/s.db",
                      "UPDATE entry SET data = substr(data, 1, 90) || zeroblob(length(data) - 90)");
       },
       "checksum", true},
      {"pairs changed behind the store's back", "s.db",
       [](const std::string& dir) {
         runVesko({"--db=s.db", "**.jpg"}, dir);
         makeDatabase(dir + "/s.db", "UPDATE pairs SET data = substr(data, 1, 12) || zeroblob(length(data) - 12)");
       },
       "checksum", true},
      {"a folder", "s.db",
       [](const std::string& dir) { test::createDirectories(dir + "/s.db"); }, "unable to open",
       false},
      {"a folder that does not exist", "no/s.db", [](const std::string&) {}, "unable to open",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    test::layOutStoreSet(dir.path());
    const test::RunResult plain = runVesko({"-a", "**.jpg"}, dir.path());
    c.make(dir.path());
    const std::string file = dir.file(c.store);
    const std::vector<uint8_t> bytes = c.keepsBytes ? test::readFile(file) : std::vector<uint8_t>();
    const test::RunResult r = runVesko({"-a", "--db=" + c.store, "**.jpg"}, dir.path());
    int lines = 0;
    const std::string rest = test::withoutLines(r.err, "store " + c.store + " not used: ", lines);
    EXPECT_EQ(lines, 1) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_EQ(r.out, plain.out);
    EXPECT_EQ(test::maskSeconds(rest), test::maskSeconds(plain.err));
    EXPECT_EQ(r.status, 0);
    if (c.keepsBytes) {
      EXPECT_EQ(test::readFile(file), bytes);
    }
  }
}

// Entries whose checksum was made again over lengths that do not fit their
// kind: each such file is decoded again with one -v line, the run prints
// what a run without the store prints, and the new entries serve the next
// run.
TEST(StoreEndToEnd, AnEntryThatDoesNotFitItsKindIsDecodedAgain) {
  test::TempDir dir;
  test::layOutStoreSet(dir.path());
  const std::vector<std::string> files = {"-v", "-r", "-a", "**.jpg"};
  const std::vector<std::string> stored = test::withArgs({"--db=s.db"}, files);
  const test::RunResult plain = runVesko(files, dir.path());
  ASSERT_EQ(runVesko(stored, dir.path()).status, 0);
  test::rewriteEntries(dir.file("s.db"), [](test::EntryCopy& e) {
    if (e.path == "harbour.jpg") e.turned.resize(kEncodedOrientationBytes);  // one of seven
    if (e.path == "meadow.jpg") e.turned.clear();
    if (e.path == "tower.jpg") e.signature.pop_back();
    if (e.path == "dunes.jpg") e.facts.pop_back();
  });
  const test::RunResult r = runVesko(stored, dir.path());
  // Each line just before the file's own lines.
  std::string want;
  for (const std::string& line : test::linesOf(plain.err)) {
    for (const char* name : {"harbour.jpg ", "meadow.jpg "})
      if (line.rfind(name, 0) == 0)
        want += line.substr(0, line.find(' ')) +
                " : stored entry not used (other orientations of another length), decoded again\n";
    if (line.rfind("dunes.jpg ", 0) == 0)
      want += "dunes.jpg : stored entry not used (facts of another layout), decoded again\n";
    if (line.rfind("tower.jpg ", 0) == 0)
      want += "tower.jpg : stored entry not used (record of another length), decoded again\n";
    want += line + "\n";
  }
  EXPECT_EQ(test::maskSeconds(r.err), test::maskSeconds(want));
  EXPECT_EQ(r.out, plain.out);
  expectSameRun(runVesko(stored, dir.path()), plain);
}

// A run from the store takes each picture's facts from its entry, not
// from the file.
TEST(StoreEndToEnd, TheFactsComeFromTheEntry) {
  test::TempDir dir;
  test::layOutStoreSet(dir.path());
  ASSERT_EQ(runVesko({"--db=s.db", "**.jpg"}, dir.path()).status, 0);
  PictureFacts told;
  told.colour = ColourModel::ycck;
  told.quality = 37;
  told.damaged = Tristate::yes;
  told.taken = "2001-02-03T04:05:06";
  told.make = "From \"the\" store";
  test::rewriteEntries(dir.file("s.db"), [&](test::EntryCopy& e) {
    if (e.path == "meadow.jpg") e.facts = encodeFacts(told);
  });
  const test::RunResult r = runVesko({"--db=s.db", "-j", "-a", "--facts", "**.jpg"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"path\":\"meadow.jpg\",\"width\":320,\"height\":240,\"size\":" +
                       std::to_string(test::readFile(dir.file("meadow.jpg")).size()) +
                       ",\"facts\":{\"colour\":\"ycck\",\"quality\":37,\"damaged\":true,"
                       "\"taken\":\"2001-02-03T04:05:06\",\"make\":\"From \\\"the\\\" store\","
                       "\"link\":false,\"hard_links\":1}}"),
            std::string::npos)
      << r.out;
}

// The journal of a transaction under way on a database of another program
// (made in `dir`), pages of that database in it: SQLite would roll it back
// into whatever file it found it beside.
std::vector<uint8_t> hotJournal(const std::string& dir) {
  const std::string other = dir + "/other.db";
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
  std::string fill = "CREATE TABLE t (x); BEGIN;";
  for (int k = 0; k < 500; ++k) fill += "INSERT INTO t VALUES (hex(randomblob(50)));";
  fill += "COMMIT; PRAGMA cache_size = 2; BEGIN; UPDATE t SET x = 'y';";
  EXPECT_EQ(sqlite3_exec(db, fill.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db);
  std::vector<uint8_t> journal = test::readFile(other + "-journal");
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  std::filesystem::remove(other);
  EXPECT_GT(journal.size(), 4096u);
  return journal;
}

// A FILE that is not a store, or a journal without a store, is refused with
// the one line and stays as it was, byte for byte, journal and all; an empty
// FILE becomes a store.
TEST(StoreEndToEnd, AFileThatIsNotAStoreIsNeverWritten) {
  struct Case {
    const char* name;
    const char* store;
    void (*make)(const std::string& dir);
    const char* reason;  // null: the file becomes a store
  };
  const Case cases[] = {
      {"a picture with a journal beside it", "victim.jpg",
       [](const std::string& dir) {
         test::writeFile(dir + "/victim.jpg", test::readFile(dir + "/dunes.jpg"));
         test::writeFile(dir + "/victim.jpg-journal", hotJournal(dir));
       },
       "file is not a database"},
      {"another program's database with a journal beside it", "s.db",
       [](const std::string& dir) {
         makeDatabase(dir + "/s.db", "CREATE TABLE photos (name TEXT); INSERT INTO photos VALUES ('x')");
         test::writeFile(dir + "/s.db-journal", hotJournal(dir));
       },
       "another program's database"},
      {"a database with nothing in it", "s.db",
       [](const std::string& dir) { makeDatabase(dir + "/s.db", "VACUUM"); },
       "another program's database"},
      {"a journal without its store", "s.db",
       [](const std::string& dir) { test::writeFile(dir + "/s.db-journal", hotJournal(dir)); },
       "s.db-journal without its store beside it"},
      {"a write-ahead log without its store", "s.db",
       [](const std::string& dir) { test::writeFile(dir + "/s.db-wal", std::string(4096, 'w')); },
       "s.db-wal without its store beside it"},
      {"an empty file with a write-ahead log", "s.db",
       [](const std::string& dir) {
         test::writeFile(dir + "/s.db", std::string());
         test::writeFile(dir + "/s.db-wal", std::string(4096, 'w'));
       },
       "s.db-wal beside an empty store"},
      {"an empty file", "s.db",
       [](const std::string& dir) { test::writeFile(dir + "/s.db", std::string()); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    test::layOutStoreSet(dir.path());
    c.make(dir.path());
    const std::vector<std::string> files = {"-a", "dunes.jpg", "tower.jpg"};
    const test::RunResult plain = runVesko(files, dir.path());
    std::vector<std::pair<std::string, std::vector<uint8_t>>> before;
    for (const char* suffix : {"", "-journal", "-wal"}) {
      const std::string path = dir.file(std::string(c.store) + suffix);
      if (std::filesystem::exists(path)) before.emplace_back(path, test::readFile(path));
    }
    const test::RunResult r =
        runVesko(test::withArgs({"--db=" + std::string(c.store)}, files), dir.path());
    if (!c.reason) {
      expectSameRun(r, plain);
      EXPECT_EQ(test::storedKeys(dir.file(c.store)),
                (std::vector<std::string>{"dunes.jpg", "tower.jpg"}));
      continue;
    }
    int lines = 0;
    const std::string rest =
        test::withoutLines(r.err, "store " + std::string(c.store) + " not used: ", lines);
    EXPECT_EQ(lines, 1) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_EQ(r.out, plain.out);
    EXPECT_EQ(test::maskSeconds(rest), test::maskSeconds(plain.err));
    for (const auto& [path, bytes] : before) EXPECT_EQ(test::readFile(path), bytes) << path;
    EXPECT_EQ(std::filesystem::exists(dir.file(c.store)), before.size() > 0 &&
                                                              before[0].first == dir.file(c.store));
  }
}

// Two runs at once on a new store: both print what a run without it
// prints, and the store they leave serves every file.
TEST(StoreEndToEnd, TwoRunsAtOnce) {
  test::TempDir dir;
  test::layOutStoreSet(dir.path());
  const std::vector<std::string> files = {"-a", "-c", "**.jpg"};
  const test::RunResult plain = runVesko(files, dir.path());
  test::RunResult first, second;
  const std::vector<std::string> stored = test::withArgs({"--db=s.db"}, files);
  std::thread other([&] { second = runVesko(stored, dir.path()); });
  first = runVesko(stored, dir.path());
  other.join();
  expectSameRun(first, plain);
  expectSameRun(second, plain);
  test::disguiseLoadingFiles(dir.path());
  expectSameRun(runVesko(stored, dir.path()), plain);
}

// Entries of files outside the run stay; --db-prune drops those of files
// that are gone, and only those.
TEST(StoreEndToEnd, PruneDropsTheEntriesOfFilesThatAreGone) {
  test::TempDir dir;
  test::layOutStoreSet(dir.path());
  ASSERT_EQ(runVesko({"--db=s.db", "dunes.jpg", "tower.jpg", "meadow.jpg"}, dir.path()).status, 0);
  std::filesystem::remove(dir.file("tower.jpg"));
  const std::vector<std::string> all = {"dunes.jpg", "meadow.jpg", "tower.jpg"};
  ASSERT_EQ(runVesko({"--db=s.db", "dunes.jpg"}, dir.path()).status, 0);
  EXPECT_EQ(test::storedKeys(dir.file("s.db")), all);
  const test::RunResult pruned = runVesko({"--db=s.db", "--db-prune", "dunes.jpg"}, dir.path());
  expectSameRun(pruned, runVesko({"dunes.jpg"}, dir.path()));
  EXPECT_EQ(test::storedKeys(dir.file("s.db")),
            (std::vector<std::string>{"dunes.jpg", "meadow.jpg"}));
}

// Prefixes the libjpeg lines of every entry of the store `file` with
// "from the store: PATH": a run prints that line for each file it takes
// from the store.
void markStoredEntries(const std::string& file) {
  test::rewriteEntries(file, [](test::EntryCopy& e) {
    e.messages = "from the store: " + e.path + "\n" + e.messages;
  });
}

// -t re-dates the files, which sets their change times too; the store
// follows, so that the next run still takes them from it.
TEST(StoreEndToEnd, RedatedFilesKeepTheirEntries) {
  for (const bool storedBefore : {false, true}) {
    SCOPED_TRACE(storedBefore ? "entries made by an earlier run" : "entries made by the -t run");
    test::TempDir dir;
    test::layOutStoreSet(dir.path());
    const std::vector<std::string> files = {"-a", "-c", "**.jpg"};
    const test::RunResult plain = runVesko(files, dir.path());
    if (storedBefore) {
      ASSERT_EQ(runVesko({"--db=s.db", "**.jpg"}, dir.path()).status, 0);
    }
    // Re-dated without the store in a twin folder: re-dating these files
    // again would set their change times once more.
    test::TempDir twin;
    test::layOutStoreSet(twin.path());
    const test::RunResult twinRedated = runVesko({"-t", "**.jpg"}, twin.path());
    expectSameRun(runVesko({"-t", "--db=s.db", "**.jpg"}, dir.path()), twinRedated);
    ASSERT_NE(test::fileStamp(dir.file("dunes.jpg")).write.seconds, test::kOldSeconds + 60);
    markStoredEntries(dir.file("s.db"));
    const test::RunResult next = runVesko(test::withArgs({"--db=s.db"}, files), dir.path());
    int marks = 0;
    const std::string rest = test::withoutLines(next.err, "from the store: ", marks);
    EXPECT_EQ(marks, static_cast<int>(test::kLoadingFiles.size())) << next.err;
    EXPECT_EQ(next.out, plain.out);
    EXPECT_EQ(test::maskSeconds(rest), test::maskSeconds(plain.err));
  }
}

}  // namespace
}  // namespace vesko
