// The store's table: entries come back whole, a damaged one is refused, and
// a new time goes only to the entries of the file as it was.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <new>
#include <string>
#include <vector>

#include "store/entry_row.h"
#include "store/signature_store.h"
#include "support/test_support.h"

namespace vesko {
namespace {

// These tests write a fixed set of entries through SignatureStore, read them back and compare them
// field by field, then damage or re-time entries and check what the store answers. Kept owns its
// bytes, while StoreEntry only points at bytes held elsewhere, so rows go in through viewOf and
// come out as copies made by readBack. An entry is told apart by path and scaled together, which
// is why the same path may occur twice. The damage test goes around the store with its own SQLite
// connection to the same file.
struct Kept {
  std::string path;
  bool scaled;
  FileIdentity identity;
  bool hasImage;
  int32_t width, height, bpp;
  std::string messages, signature;
  bool withTurned;
  std::string turned;
};

// The result borrows the strings of k, so k must outlive it; a temporary passed here would leave
// the entry pointing at freed bytes.
StoreEntry viewOf(const Kept& k) {
  StoreEntry e;
  e.path = k.path;
  e.scaled = k.scaled;
  e.identity = k.identity;
  e.hasImage = k.hasImage;
  e.jpegWidth = k.width;
  e.jpegHeight = k.height;
  e.bitsPerPixel = k.bpp;
  e.messages = k.messages;
  e.signature = k.signature;
  e.withTurned = k.withTurned;
  e.turned = k.turned;
  return e;
}

// Each entry is copied inside the callback, so the rows stay usable after readAll has returned. A
// failed read is reported but does not end the test, and the rows seen until then are returned.
std::vector<Kept> readBack(SignatureStore& store) {
  std::vector<Kept> rows;
  EXPECT_TRUE(store.readAll([&](const StoreEntry& e) {
    rows.push_back({std::string(e.path), e.scaled, e.identity, e.hasImage, e.jpegWidth,
                    e.jpegHeight, e.bitsPerPixel, std::string(e.messages),
                    std::string(e.signature), e.withTurned, std::string(e.turned)});
  })) << store.error();
  return rows;
}

bool writeAll(SignatureStore& store, const std::vector<Kept>& rows) {
  return store.write(rows.size(), [&](size_t k, StoreEntry& e) { e = viewOf(rows[k]); }, false);
}

// The change time differs from the write time by 3, so a store that mixed up the two columns would
// be caught. The file number has both its top and its lowest bit set: it does not fit a signed
// 64-bit integer, and rounding to a double would lose the last bit.
FileIdentity identity(uint64_t size, int64_t time, bool fileNo) {
  FileIdentity id;
  id.size = size;
  id.writeTimeNs = time;
  id.changeTimeNs = time + 3;
  id.device = 0xFFFFFFFFFFFFFFF0ull;  // beyond SQLite's signed range
  id.fileNo = fileNo ? 0x8000000000000001ull : 0;
  id.hasFileNo = fileNo;
  return id;
}

// The order matters to NewTimes, which takes row 0 as the entry to change and row 1 as the one to
// leave alone. The explicit length 7 keeps the zero byte and the x after it, where a plain literal
// would end at the zero. The values also cover a negative time and a size beyond 32 bits.
const std::vector<Kept> kRows = {
    {"a/b.jpg", true, identity(1, -5, true), true, 640, 480, 24, std::string("warn\n\0x", 7),
     std::string(310, '\x7F'), true, std::string(268, '\0')},
    // Another setting of the same path, no file number, other orientations
    // computed and none found, bytes beyond ASCII in the name.
    {"a/b.jpg", false, identity(2, 1700000000123456789, false), false, 0, 0, 0, "",
     std::string(310, '\x01'), true, ""},
    {"\xC3\xA9t\xC3\xA9.jpg", true, identity(uint64_t{1} << 40, 0, true), true, 1, 2, 8, "",
     std::string(310, '\xFF'), false, ""},
};

TEST(SignatureStore, EntriesComeBackWhole) {
  test::TempDir dir;
  const std::string file = dir.file("s.db");
  {
    SignatureStore store;
    ASSERT_TRUE(store.open(file.c_str())) << store.error();
    ASSERT_TRUE(writeAll(store, kRows)) << store.error();
  }
  // The first store is gone at the end of the block above, so these rows can only come from the
  // file.
  SignatureStore store;
  ASSERT_TRUE(store.open(file.c_str())) << store.error();
  std::vector<Kept> rows = readBack(store);
  ASSERT_EQ(rows.size(), kRows.size());
  // No order is expected of readAll, so both lists are sorted alike: by path, then the scaled
  // entry first. No two rows share both, so the order is unambiguous.
  std::sort(rows.begin(), rows.end(), [](const Kept& a, const Kept& b) {
    return a.path != b.path ? a.path < b.path : a.scaled > b.scaled;
  });
  std::vector<Kept> want = kRows;
  std::sort(want.begin(), want.end(), [](const Kept& a, const Kept& b) {
    return a.path != b.path ? a.path < b.path : a.scaled > b.scaled;
  });
  for (size_t k = 0; k < rows.size(); ++k) {
    SCOPED_TRACE(k);
    const Kept &r = rows[k], &w = want[k];
    EXPECT_EQ(r.path, w.path);
    EXPECT_EQ(r.scaled, w.scaled);
    EXPECT_EQ(r.identity.size, w.identity.size);
    EXPECT_EQ(r.identity.writeTimeNs, w.identity.writeTimeNs);
    EXPECT_EQ(r.identity.changeTimeNs, w.identity.changeTimeNs);
    EXPECT_EQ(r.identity.device, w.identity.device);
    EXPECT_EQ(r.identity.hasFileNo, w.identity.hasFileNo);
    EXPECT_EQ(r.identity.fileNo, w.identity.fileNo);
    EXPECT_EQ(r.hasImage, w.hasImage);
    EXPECT_EQ(r.width, w.width);
    EXPECT_EQ(r.height, w.height);
    EXPECT_EQ(r.bpp, w.bpp);
    EXPECT_EQ(r.messages, w.messages);
    EXPECT_EQ(r.signature, w.signature);
    EXPECT_EQ(r.withTurned, w.withTurned);
    EXPECT_EQ(r.turned, w.turned);
  }
}

// One byte of one part of an entry changed behind the store's back, or an
// entry's bytes cut short.
TEST(SignatureStore, ADamagedEntryIsRefused) {
  for (const char* part : {"messages", "signature", "turned", "cut"}) {
    SCOPED_TRACE(part);
    test::TempDir dir;
    const std::string file = dir.file("s.db");
    SignatureStore store;
    ASSERT_TRUE(store.open(file.c_str())) << store.error();
    ASSERT_TRUE(writeAll(store, kRows)) << store.error();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT path, scaled, data FROM entry", -1, &s, nullptr),
              SQLITE_OK);
    std::string path, data;
    int64_t scaled = 0;
    // Only the first row whose chosen part is not empty is taken; the loop then runs on without
    // changing anything. For "cut" the part looked at is turned, which only row 0 has.
    while (sqlite3_step(s) == SQLITE_ROW) {
      // SQLite's blob pointer is valid only until the next step, so the bytes are copied. The
      // decoded parts point into this copy, which gives their offset within the row.
      const std::string bytes(static_cast<const char*>(sqlite3_column_blob(s, 2)),
                              static_cast<size_t>(sqlite3_column_bytes(s, 2)));
      StoreEntry e;
      uint64_t checksum = 0;
      ASSERT_TRUE(decodeEntryRow(bytes, e, checksum));
      const std::string_view at = std::string(part) == "messages"    ? e.messages
                                  : std::string(part) == "signature" ? e.signature
                                                                     : e.turned;
      if (at.empty() || !data.empty()) continue;
      path.assign(static_cast<const char*>(sqlite3_column_blob(s, 0)),
                  static_cast<size_t>(sqlite3_column_bytes(s, 0)));
      scaled = sqlite3_column_int64(s, 1);
      data = bytes;
      // Dropping the last byte makes the row shorter than its parts need. Otherwise the lowest bit
      // of the part's first byte is flipped and the length stays: for messages, the w (0x77) of
      // "warn" becomes v (0x76).
      if (std::string(part) == "cut")
        data.pop_back();
      else
        data[static_cast<size_t>(at.data() - bytes.data())] ^= 0x01;
    }
    sqlite3_finalize(s);
    ASSERT_FALSE(data.empty());
    ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE entry SET data = ?1 WHERE path = ?2 AND scaled = ?3",
                                 -1, &s, nullptr),
              SQLITE_OK);
    sqlite3_bind_blob(s, 1, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
    // SQLite never finds a blob equal to a text value, so the path must be bound in the type it is
    // stored in; the check for exactly one changed row below would catch a mismatch.
    sqlite3_bind_blob(s, 2, path.data(), static_cast<int>(path.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(s, 3, scaled);
    EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
    sqlite3_finalize(s);
    EXPECT_EQ(sqlite3_changes(db), 1);
    sqlite3_close(db);
    EXPECT_FALSE(store.readAll([](const StoreEntry&) {}));
    // The two kinds of damage must be told apart: a short row is reported as a wrong layout, a
    // flipped bit as a wrong checksum.
    EXPECT_NE(store.error().find(std::string(part) == "cut" ? "layout" : "checksum"),
              std::string::npos)
        << store.error();
  }
}

// A store holding kRows, and new times (42, changed at 43) for the first of
// them.
class NewTimes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(store.open(dir.file("s.db").c_str())) << store.error();
    ASSERT_TRUE(writeAll(store, kRows)) << store.error();
    later.writeTimeNs = 42;
    later.changeTimeNs = 43;
  }
  // The new time for the first `count` paths, `pathAt` naming each.
  bool update(size_t count, const std::function<std::string_view(size_t)>& pathAt) {
    // The first identity is the one an entry must still have to be changed, the second the one it
    // gets. Both are the same for every index.
    return store.updateTimes(
        count, pathAt, [&](size_t) -> const FileIdentity& { return kRows[0].identity; },
        [&](size_t) -> const FileIdentity& { return later; });
  }

  // Members are destroyed in reverse order, so the store goes before the directory that holds its
  // file.
  test::TempDir dir;
  SignatureStore store;
  const std::string path = "a/b.jpg";
  // Starts as a copy, so size, device and file number stay those of row 0 and SetUp changes the
  // times alone.
  FileIdentity later = kRows[0].identity;
};

TEST_F(NewTimes, GoOnlyToTheFileAsItWas) {
  // The entry of the other setting names the path with another identity:
  // it keeps its time.
  ASSERT_TRUE(update(1, [&](size_t) { return std::string_view(path); })) << store.error();
  for (const Kept& r : readBack(store)) {
    SCOPED_TRACE(r.path + (r.scaled ? " scaled" : ""));
    if (r.path != path) continue;
    // Row 0 must show 42 and 43; row 1 keeps 1700000000123456789 and that plus 3.
    EXPECT_EQ(r.identity.writeTimeNs, r.scaled ? 42 : kRows[1].identity.writeTimeNs);
    EXPECT_EQ(r.identity.changeTimeNs, r.scaled ? 43 : kRows[1].identity.changeTimeNs);
  }
}

// Running out of memory halfway through a change of times (here the second
// path cannot be made) changes no time and leaves the store usable.
TEST_F(NewTimes, CutShortByMemoryChangeNothing) {
  // Path 0 is handed over normally before path 1 throws, so a change kept from the first step
  // would show up as a 42 below.
  EXPECT_FALSE(update(2, [&](size_t k) {
    if (k == 1) throw std::bad_alloc();
    return std::string_view(path);
  }));
  EXPECT_EQ(store.error(), "out of memory");
  for (const Kept& r : readBack(store)) EXPECT_NE(r.identity.writeTimeNs, 42) << r.path;
  EXPECT_TRUE(writeAll(store, kRows)) << store.error();
}

}  // namespace
}  // namespace vesko
