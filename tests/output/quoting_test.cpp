// Path bytes written into a shell word and a JSON string: every byte must
// come back as it was, whatever the name holds.
#include "output/quoting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesko {
namespace {

// bytes is a std::string so that a case can carry a NUL, built with an explicit length; written
// includes the enclosing quotes.
struct QuoteCase {
  const char* name;
  std::string bytes;
  std::string written;
};

// Between single quotes sh interprets nothing, so the quote itself is the one byte that needs
// work: it's becomes 'it'\''s'. An empty name must still give '', or the argument would vanish
// from the command.
TEST(ShellQuoted, EveryByteStandsForItself) {
  const std::vector<QuoteCase> cases = {
      {"plain", "a.jpg", "'a.jpg'"},
      {"empty", "", "''"},
      {"single quote closes, escapes, reopens", "it's.jpg", "'it'\\''s.jpg'"},
      {"quote at both ends", "'a'", "''\\''a'\\'''"},
      {"shell syntax stays inert", "$(rm -rf x) `y` \"z\" \\ *.jpg",
       "'$(rm -rf x) `y` \"z\" \\ *.jpg'"},
      {"newline and tab kept", "a\nb\tc", "'a\nb\tc'"},
      {"leading dash kept (the line puts -- before it)", "-rf", "'-rf'"},
      {"bytes above 127 kept", "caf\xc3\xa9\xff", "'caf\xc3\xa9\xff'"},
  };
  for (const QuoteCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shellQuoted(c.bytes), c.written);
  }
}

TEST(JsonString, EscapesAndInvalidUtf8Bytes) {
  const std::vector<QuoteCase> cases = {
      {"plain", "a/b.jpg", "\"a/b.jpg\""},
      {"empty", "", "\"\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"short escapes", "\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {"other control characters", std::string("\x01\x1f", 2), "\"\\u0001\\u001f\""},
      {"NUL byte", std::string("a\0b", 3), "\"a\\u0000b\""},
      {"DEL is not escaped", "\x7f", "\"\x7f\""},
      {"valid UTF-8 of 2, 3 and 4 bytes kept",
       "\xc3\xa9\xe2\x82\xac\xf0\x9f\x93\xb7\xf4\x8f\xbf\xbf",
       "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x93\xb7\xf4\x8f\xbf\xbf\""},
      {"lone continuation byte", "a\x80z", "\"a\\udc80z\""},
      {"Latin-1 name", "caf\xe9.jpg", "\"caf\\udce9.jpg\""},
      {"lead byte that never starts a sequence", "\xc0\xc1\xf5\xff", "\"\\udcc0\\udcc1\\udcf5\\udcff\""},
      {"overlong slash", "\xc0\xaf", "\"\\udcc0\\udcaf\""},
      {"overlong 3-byte form", "\xe0\x80\xaf", "\"\\udce0\\udc80\\udcaf\""},
      {"encoded surrogate", "\xed\xa0\x80", "\"\\udced\\udca0\\udc80\""},
      {"above U+10FFFF", "\xf4\x90\x80\x80", "\"\\udcf4\\udc90\\udc80\\udc80\""},
      {"sequence cut by the end", "a\xe2\x82", "\"a\\udce2\\udc82\""},
      {"sequence cut by an ASCII byte", "\xe2\x82z\xc3\xa9", "\"\\udce2\\udc82z\xc3\xa9\""},
  };
  for (const QuoteCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(jsonString(c.bytes), c.written);
  }
}

TEST(ControlsMasked, OneLineWhateverTheText) {
  // The literal is split after \x7f because a hex escape takes every hex digit that follows, so
  // the e would join it.
  EXPECT_EQ(controlsMasked("a\nb\rc\td\x7f" "e\xc3\xa9"), "a?b?c?d?e\xc3\xa9");
  EXPECT_EQ(controlsMasked(""), "");
}

}  // namespace
}  // namespace vesko
