// Reading the date taken as the taken rule compares it.
#include "keep/taken_date.h"

#include <gtest/gtest.h>

namespace vesko {
namespace {

TEST(TakenDate, DatesAreReadWithFractionAndOffsetOrRefused) {
  struct Case {
    const char* text;
    bool read;
    int64_t seconds;
    uint32_t nanoseconds;
  };
  // An offset is taken off to reach UTC: +02:00 subtracts 7200 seconds, -05:30 adds 19800. Digits
  // past the ninth are cut, not rounded, so .0123456789 gives 12345678 nanoseconds and not
  // 12345679.
  const Case cases[] = {
      {"1970-01-01T00:00:00", true, 0, 0},
      {"2000-03-01T12:34:56", true, 951914096, 0},
      {"1969-12-31T23:59:59", true, -1, 0},
      {"2000-03-01T12:34:56.5", true, 951914096, 500000000},
      {"2000-03-01T12:34:56.0123456789", true, 951914096, 12345678},
      {"2000-03-01T12:34:56+02:00", true, 951914096 - 7200, 0},
      {"2000-03-01T12:34:56-05:30", true, 951914096 + 19800, 0},
      {"2000-03-01T12:34:56.25Z", true, 951914096, 250000000},
      {"", false, 0, 0},
      {"2000:03:01 12:34:56", false, 0, 0},  // EXIF's own form is not this one
      {"2000-13-01T12:34:56", false, 0, 0},
      {"2000-03-01T24:00:00", false, 0, 0},
      {"2000-03-01T12:34:56.", false, 0, 0},
      {"2000-03-01T12:34:56+0200", false, 0, 0},
      {"2000-03-01T12:34:56 ", false, 0, 0},
      {"0000-00-00T00:00:00", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Start values that no row expects, so a write by a refused read would show.
    TakenInstant instant{42, 7};
    EXPECT_EQ(readTakenDate(c.text, instant), c.read);
    // A refused text must leave both fields as they were, 42 and 7, even where its first part is a
    // valid date, as with the trailing dot.
    EXPECT_EQ(instant.seconds, c.read ? c.seconds : 42);
    EXPECT_EQ(instant.nanoseconds, c.read ? c.nanoseconds : 7u);
  }
}

}  // namespace
}  // namespace vesko
