#pragma once
// Writing arbitrary path bytes into a shell word and a JSON string. Pure.
#include <string>
#include <string_view>

namespace vesko {

// The bytes as one POSIX shell word: between single quotes, each ' written
// as '\'' (close, an escaped quote, reopen). Every byte, newlines included,
// stands for itself; "" gives ''.
std::string shellQuoted(std::string_view bytes);

// The bytes as a JSON string with its double quotes. Valid UTF-8 is copied
// as it is, except '"', '\' and the control characters, which are escaped;
// each byte that is not part of a valid UTF-8 sequence (overlong forms,
// encoded surrogates and code points above U+10FFFF included) is written
// \udcXX, XX its value in hex: the low surrogate U+DC00 + byte, which a
// reader decoding with Python's "surrogateescape" turns back into that byte.
std::string jsonString(std::string_view bytes);

// The text with every control character (below 32, and 127) shown as '?',
// for a line that must stay one line, such as a shell comment.
std::string controlsMasked(std::string_view text);

}  // namespace vesko
