#include "output/quoting.h"

#include <cstdint>
#include <cstdio>

namespace vesko {

namespace {

// Length of the valid UTF-8 sequence starting at `pos`, 0 when the byte
// there does not begin one. Only the shortest form of a code point up to
// U+10FFFF, surrogates excluded, is valid: what a strict decoder accepts.
size_t utf8SequenceLength(std::string_view bytes, size_t pos) {
  const auto at = [&](size_t i) { return static_cast<uint8_t>(bytes[pos + i]); };
  const uint8_t lead = at(0);
  size_t length = 0;
  uint8_t low = 0x80, high = 0xBF;  // range of the second byte
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong below U+0800
    if (lead == 0xED) high = 0x9F;  // U+D800..U+DFFF
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong below U+10000
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  if (pos + length > bytes.size()) return 0;
  if (at(1) < low || at(1) > high) return 0;
  for (size_t i = 2; i < length; ++i)
    if (at(i) < 0x80 || at(i) > 0xBF) return 0;
  return length;
}

}  // namespace

std::string shellQuoted(std::string_view bytes) {
  std::string word = "'";
  for (char c : bytes) {
    if (c == '\'')
      word += "'\\''";
    else
      word += c;
  }
  word += '\'';
  return word;
}

std::string jsonString(std::string_view bytes) {
  std::string text = "\"";
  char escape[8];
  for (size_t pos = 0; pos < bytes.size();) {
    const uint8_t c = static_cast<uint8_t>(bytes[pos]);
    const size_t length = utf8SequenceLength(bytes, pos);
    if (length == 0) {
      std::snprintf(escape, sizeof escape, "\\udc%02x", c);
      text += escape;
      ++pos;
      continue;
    }
    if (length > 1) {
      text.append(bytes.substr(pos, length));
      pos += length;
      continue;
    }
    switch (c) {
      case '"': text += "\\\""; break;
      case '\\': text += "\\\\"; break;
      case '\b': text += "\\b"; break;
      case '\f': text += "\\f"; break;
      case '\n': text += "\\n"; break;
      case '\r': text += "\\r"; break;
      case '\t': text += "\\t"; break;
      default:
        if (c < 0x20) {
          std::snprintf(escape, sizeof escape, "\\u%04x", c);
          text += escape;
        } else {
          text += static_cast<char>(c);
        }
    }
    ++pos;
  }
  text += '"';
  return text;
}

std::string controlsMasked(std::string_view text) {
  std::string shown(text);
  for (char& c : shown)
    if (static_cast<uint8_t>(c) < 32 || c == 127) c = '?';
  return shown;
}

}  // namespace vesko
