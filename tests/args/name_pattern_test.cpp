/*
 * Checks the two pure string functions behind the file search: nameMatchesPattern decides whether
 * a name fits a pattern, nameLess decides the order of two names. Both are driven by tables and
 * touch no file system.
 */
#include "args/name_pattern.h"

#include <gtest/gtest.h>

#include <string>

namespace vesko {
namespace {

TEST(NameMatchesPattern, WildcardsCaseAndDotStar) {
  struct Case {
    const char* name;
    const char* pattern;
    const char* file;
    bool matches;
  };
  // '[' (0x5b) and '{' (0x7b) differ by 0x20, just as 'A' and 'a' do, so that row fails if folding
  // flips the bit for any byte. The "*.*" and "a.*" rows let a final ".*" match a name without a
  // dot. The accented letter is two bytes, one more than '?' takes.
  const Case cases[] = {
      {"star matches any run", "*.jpg", "holiday.jpg", true},
      {"star matches the empty run", "*.jpg", ".jpg", true},
      {"extension must match", "*.jpg", "holiday.jpeg", false},
      {"upper-case name", "*.jpg", "IMG_0001.JPG", true},
      {"upper-case pattern", "IMG_*.JPG", "img_7.jpg", true},
      {"non-letters are not folded", "[*", "{x", false},
      {"question mark is exactly one", "a?c", "abc", true},
      {"question mark is not zero", "a?c", "ac", false},
      {"question mark is not two", "a?c", "abbc", false},
      {"star-dot-star matches a dotless name", "*.*", "README", true},
      {"star-dot-star matches a dotted name", "*.*", "a.b.c", true},
      {"dot-star allows no extension", "a.*", "a", true},
      {"dot-star still needs the stem", "a.*", "b", false},
      {"several stars backtrack", "*a*b*c", "xxaxxbxbxxc", true},
      {"several stars fail cleanly", "*a*b*c", "xxaxxbxbxx", false},
      {"literal text", "photo.jpg", "photo.jpg", true},
      {"literal text is whole", "photo.jpg", "photo.jpg2", false},
      {"UTF-8 bytes compared as bytes", "*\xc3\xa9.jpg", "caf\xc3\xa9.jpg", true},
      {"question mark is one byte", "caf?.jpg", "caf\xc3\xa9.jpg", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(nameMatchesPattern(c.pattern, c.file), c.matches);
  }
}

TEST(NameLess, FoldedThenByteWise) {
  // Each pair in order: `first` is less, `second` is not.
  struct Case {
    const char* name;
    std::string first, second;
  };
  // "B.jpg" and "b.jpg" fold to the same text, so the raw bytes decide: 0x42 before 0x62. "ab"
  // precedes "ABC" only when folded, since 'A' (0x41) is below 'a' (0x61).
  const Case cases[] = {
      {"letters regardless of case", "a.jpg", "B.jpg"},
      {"equal but for case: upper-case bytes first", "B.jpg", "b.jpg"},
      {"a name before its longer continuation", "ab", "ABC"},
      // Folding to lower case puts '_' (0x5f) before the letters; folding to
      // upper case, or none, would put it after "A".
      {"underscore before a folded letter", "_x", "Ax"},
      {"bytes above 127 after ASCII", "z", "\xc3\xa9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(nameLess(c.first, c.second));
    // The reverse must be false as well, or a comparison that treats both orders as less would
    // pass.
    EXPECT_FALSE(nameLess(c.second, c.first));
  }
  // A sort needs a strict order, in which a name is never less than itself.
  EXPECT_FALSE(nameLess("same.jpg", "same.jpg"));
}

}  // namespace
}  // namespace vesko
