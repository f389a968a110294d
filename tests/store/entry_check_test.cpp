// An entry gives its record only when every length and count in it fits
// its kind: a record of the layout's length, the seven other orientations
// of a readable picture or none, the all-zero record without a picture, a
// record that holds the entry's picture and file sizes.
#include "store/entry_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "store/record_codec.h"

namespace vesko {
namespace {

// A stored entry and the bytes it views.
struct Entry {
  StoreEntry e;
  std::string signature, turned;
  // Joins the entry to its strings at the moment of the check, after a case has changed them. The
  // result refers to this Entry's own bytes, so it has to be used while the Entry lives and before
  // its strings change again.
  StoreEntry view() {
    StoreEntry v = e;
    v.signature = signature;
    v.turned = turned;
    return v;
  }
};

// The entry of a 640 x 480 picture of 24 bits per pixel in a file of 5000
// bytes, with its other orientations.
Entry pictureEntry() {
  // Width, height and file size get the same values here and in the entry below. The check
  // compares the two sides, so a case that changes one side alone makes the entry unsound.
  ImageSignature s;
  s.jpegWidth = 640;
  s.jpegHeight = 480;
  s.fileSize = 5000;
  s.decodedWidth = 80;
  s.meanY8 = 7;
  // Orientation 0 is the picture itself and is not kept here, so orientation o lands at index o -
  // 1.
  for (unsigned o = 1; o < 8; ++o) {
    DistanceFields f;
    f.meanY8 = static_cast<uint8_t>(o);
    s.turned.push_back(f);
  }
  Entry entry;
  entry.e.hasImage = true;
  entry.e.jpegWidth = 640;
  entry.e.jpegHeight = 480;
  entry.e.bitsPerPixel = 24;
  entry.e.identity.size = 5000;
  entry.e.withTurned = true;
  entry.signature = encodeSignature(s);
  entry.turned = encodeTurned(s.turned);
  return entry;
}

// The entry of a file without a picture (a load that found none).
Entry noPictureEntry() {
  Entry entry;
  // The file has 14 bytes while its all-zero record says 0. Without a picture this difference is
  // accepted.
  entry.e.identity.size = 14;
  // The flag may be set while `turned` stays empty, because a file without a picture has no
  // orientations to store.
  entry.e.withTurned = true;
  entry.signature = encodeSignature(ImageSignature());
  return entry;
}

TEST(EntryCheck, SoundEntriesGiveTheirRecord) {
  struct Case {
    const char* name;
    Entry (*make)();
    std::function<void(Entry&)> change;
  };
  // The flag and the bytes have to agree: dropping the orientations takes both changes. At 32 bits
  // per pixel the flag stays set, yet the sound entry has no orientation bytes.
  const Case cases[] = {
      {"a picture with its orientations", pictureEntry, [](Entry&) {}},
      {"a picture without them", pictureEntry,
       [](Entry& x) {
         x.e.withTurned = false;
         x.turned.clear();
       }},
      {"a picture the signature cannot read has none", pictureEntry,
       [](Entry& x) {
         x.e.bitsPerPixel = 32;
         x.turned.clear();
       }},
      {"a grey picture", pictureEntry, [](Entry& x) { x.e.bitsPerPixel = 8; }},
      {"no picture", noPictureEntry, [](Entry&) {}},
      {"no picture, orientations not computed", noPictureEntry,
       [](Entry& x) { x.e.withTurned = false; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Entry x = c.make();
    c.change(x);
    for (const bool withTurned : {false, true}) {
      // Orientations are asked for only where the entry was stored with them.
      if (withTurned && !x.e.withTurned) continue;
      ImageSignature r;
      EXPECT_EQ(recordOfEntry(x.view(), withTurned, r), nullptr);
      // Encoding the result again compares the whole record byte for byte, without naming its
      // fields.
      EXPECT_EQ(encodeSignature(r), x.signature);
      // Orientations are decoded only on request: 7 for a readable picture, 0 where the stored
      // bytes are empty.
      EXPECT_EQ(r.turned.size(), withTurned ? x.turned.size() / kEncodedOrientationBytes : 0u);
    }
  }
}

TEST(EntryCheck, AnEntryThatDoesNotFitItsKindIsRefused) {
  struct Case {
    const char* name;
    Entry (*make)();
    std::function<void(Entry&)> change;
    const char* reason;
  };
  // Each case breaks a sound entry in one respect, so that the reason is unambiguous. Byte 20 of
  // the record is the lowest byte of jpegHeight, after five fields of four bytes. The value 256
  // would turn into 0 if it were narrowed to a byte before the range check.
  const Case cases[] = {
      {"record cut by a byte", pictureEntry, [](Entry& x) { x.signature.pop_back(); },
       "record of another length"},
      {"record a byte longer", pictureEntry, [](Entry& x) { x.signature += 'x'; },
       "record of another length"},
      {"orientations cut to one", pictureEntry,
       [](Entry& x) { x.turned.resize(kEncodedOrientationBytes); },
       "other orientations of another length"},
      {"orientations empty", pictureEntry, [](Entry& x) { x.turned.clear(); },
       "other orientations of another length"},
      {"orientations cut by a byte", pictureEntry, [](Entry& x) { x.turned.pop_back(); },
       "other orientations of another length"},
      {"orientations of an unreadable picture", pictureEntry,
       [](Entry& x) { x.e.bitsPerPixel = 32; }, "other orientations of another length"},
      {"orientations beside an entry without them", pictureEntry,
       [](Entry& x) { x.e.withTurned = false; }, "other orientations of another length"},
      {"orientations without a picture", noPictureEntry,
       [](Entry& x) { x.turned = pictureEntry().turned; }, "other orientations of another length"},
      {"a field set without a picture", noPictureEntry, [](Entry& x) { x.signature[20] = 1; },
       "picture fields without a picture"},
      {"a picture size without a picture", noPictureEntry, [](Entry& x) { x.e.jpegWidth = 640; },
       "picture fields without a picture"},
      {"bits per pixel beyond a byte", pictureEntry, [](Entry& x) { x.e.bitsPerPixel = 256; },
       "bits per pixel out of range"},
      {"another picture width", pictureEntry, [](Entry& x) { x.e.jpegWidth = 641; },
       "picture size not the record's"},
      {"another picture height", pictureEntry, [](Entry& x) { x.e.jpegHeight = -480; },
       "picture size not the record's"},
      {"another file size", pictureEntry, [](Entry& x) { x.e.identity.size = 5001; },
       "file size not the record's"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Entry x = c.make();
    c.change(x);
    // Damaged orientation bytes are refused even when the caller does not ask for orientations,
    // and with the same reason.
    for (const bool withTurned : {false, true}) {
      ImageSignature r;
      const char* reason = recordOfEntry(x.view(), withTurned, r);
      // A null reason means that the entry was accepted, which ends the test here.
      ASSERT_NE(reason, nullptr);
      EXPECT_STREQ(reason, c.reason);
    }
  }
}

}  // namespace
}  // namespace vesko
