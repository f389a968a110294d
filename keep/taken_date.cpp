/*
 * Turns a written date and time into a count of seconds and nanoseconds. The first 19 characters
 * are checked at fixed places, then a position moves on over the optional fraction and offset. The
 * result is written only after the whole text has matched, so a refusal at any step leaves the
 * caller's value alone.
 */
#include "keep/taken_date.h"

namespace vesko {

namespace {

// Reads `count` digits at `pos` into `value`; false when one is missing.
bool digits(std::string_view text, size_t pos, size_t count, int& value) {
  if (pos + count > text.size()) return false;
  value = 0;
  for (size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// Days from 1970-01-01 to the given date of the proleptic Gregorian
// calendar (Howard Hinnant's days_from_civil).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so a leap day falls at the end of its year and shifts no later
  // month.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Days before the month, with March as 0: April gives (153 + 2) / 5 = 31, May (306 + 2) / 5 =
  // 61.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

}  // namespace

bool readTakenDate(std::string_view text, TakenInstant& instant) {
  int year, month, day, hour, minute, second;
  // The length test must come before the first direct index, text[4].
  if (!digits(text, 0, 4, year) || text.size() < 19 || text[4] != '-' ||
      !digits(text, 5, 2, month) || text[7] != '-' || !digits(text, 8, 2, day) ||
      text[10] != 'T' || !digits(text, 11, 2, hour) || text[13] != ':' ||
      !digits(text, 14, 2, minute) || text[16] != ':' || !digits(text, 17, 2, second))
    return false;
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
    return false;
  size_t pos = 19;
  uint32_t nanoseconds = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    const size_t first = pos;
    uint32_t scale = 100000000;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      nanoseconds += static_cast<uint32_t>(text[pos] - '0') * scale;
      // After nine digits the scale is 0, so further digits are consumed but add nothing; ".25"
      // gives 200000000 + 50000000.
      scale /= 10;
      ++pos;
    }
    if (pos == first) return false;
  }
  int64_t offsetSeconds = 0;
  if (pos < text.size() && text[pos] == 'Z') {
    ++pos;
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    int offsetHours, offsetMinutes;
    if (!digits(text, pos + 1, 2, offsetHours) || pos + 3 >= text.size() ||
        text[pos + 3] != ':' || !digits(text, pos + 4, 2, offsetMinutes) || offsetHours > 23 ||
        offsetMinutes > 59)
      return false;
    offsetSeconds = (offsetHours * 60 + offsetMinutes) * 60;
    if (text[pos] == '-') offsetSeconds = -offsetSeconds;
    pos += 6;
  }
  if (pos != text.size()) return false;
  // Local time is ahead of UTC by the offset, hence the subtraction: 12:00+02:00 becomes 10:00.
  instant.seconds = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) *
                        86400 +
                    hour * 3600 + minute * 60 + second - offsetSeconds;
  instant.nanoseconds = nanoseconds;
  return true;
}

}  // namespace vesko
