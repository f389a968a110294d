#include "args/response_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "args/wildcard.h"
#include "platform/console.h"
#include "platform/file_open.h"

namespace vesko {

namespace {

bool isSeparator(unsigned char c) { return (c >= 1 && c <= 32) || c == 127; }

// Hands each token of the line to `take`, in order, until the line ends or
// `take` returns false.
template <typename Take>
void forEachToken(std::string_view line, Take&& take) {
  const size_t nul = line.find('\0');
  if (nul != std::string_view::npos) line = line.substr(0, nul);

  size_t pos = 0;
  for (;;) {
    while (pos < line.size() && isSeparator(static_cast<unsigned char>(line[pos]))) ++pos;
    if (pos >= line.size()) return;

    std::string token;
    bool quoted = false;
    while (pos < line.size()) {
      const unsigned char c = static_cast<unsigned char>(line[pos]);
      if (c == '"') {
        if (quoted && pos + 1 < line.size() && line[pos + 1] == '"') {
          // A doubled quote that closes quoting stands for one quote.
          if (token.size() < kMaxTokenLength) token += '"';
          quoted = false;
          pos += 2;
        } else {
          quoted = !quoted;
          ++pos;
        }
        continue;
      }
      if (c < 32 || (c == ' ' && !quoted)) break;
      // The run of plain characters from here goes in at once.
      size_t end = pos + 1;
      while (end < line.size()) {
        const unsigned char d = static_cast<unsigned char>(line[end]);
        if (d == '"' || d < 32 || (d == ' ' && !quoted)) break;
        ++end;
      }
      if (token.size() < kMaxTokenLength)
        token.append(line.substr(pos, std::min(end - pos, kMaxTokenLength - token.size())));
      pos = end;
    }

    if (token.empty() || token[0] == '#' || token[0] == ';') return;
    if (!take(std::move(token))) return;
  }
}

// Yields the lines of a file one after the other, each with its line feed
// (the last one may have none); with another delimiter, the pieces it ends. The file is read in fixed blocks and a line
// is gathered across as many of them as it spans; the growing line is a
// std::string, so gathering a line of n bytes costs O(n).
class LineReader {
 public:
  explicit LineReader(FILE* file, char delimiter = '\n') : file_(file), delimiter_(delimiter) {}

  // Replaces `line` by the next line. False at the end of the file, and when
  // a read fails (the line read so far is then dropped, as the caller stops).
  bool next(std::string& line) {
    line.clear();
    for (;;) {
      if (pos_ == end_) {
        if (atEnd_) return !line.empty();
        end_ = std::fread(block_, 1, sizeof block_, file_);
        pos_ = 0;
        // A short read means the end of the file or an error; either way
        // nothing more is asked of the stream.
        if (end_ < sizeof block_) atEnd_ = true;
        if (std::ferror(file_)) return false;
        continue;
      }
      const char* start = block_ + pos_;
      const char* feed = static_cast<const char*>(std::memchr(start, delimiter_, end_ - pos_));
      const size_t length = feed ? static_cast<size_t>(feed - start) + 1 : end_ - pos_;
      line.append(start, length);
      pos_ += length;
      if (feed) return true;
    }
  }

 private:
  FILE* file_;
  char delimiter_;
  char block_[kResponseReadBlock];
  size_t pos_ = 0;
  size_t end_ = 0;
  bool atEnd_ = false;
};

}  // namespace

std::vector<std::string> tokenizeResponseLine(std::string_view line) {
  std::vector<std::string> tokens;
  forEachToken(line, [&tokens](std::string&& token) {
    tokens.push_back(std::move(token));
    return true;
  });
  return tokens;
}

std::string literalListName(std::string_view name) {
  std::string written = name.starts_with('-') ? "./" : "";
  written.append(name.substr(0, kMaxTokenLength));
  return written;
}

int readResponseFile(const char* name, ArgList& list, FILE* err, int& patternClasses,
                     bool nulSeparated, std::string_view prefix) {
  patternClasses = 0;
  const bool fromStandardInput = std::strcmp(name, "-") == 0;
  FILE* file = nullptr;
  if (fromStandardInput) {
    file = stdin;
    // A NUL list is bytes: no line ends translated, no Ctrl-Z taken for the end.
    if (nulSeparated) setBinaryInput(file);
  } else {
    file = openRegularFile(name, nulSeparated ? "rb" : "rt");
  }
  if (!file) {
    std::fprintf(err, "Response-file '%s' is not opened.\n", name);
    return 1;
  }
  LineReader reader(file, nulSeparated ? '\0' : '\n');
  std::string line;
  std::string entry(prefix);  // one buffer for every prefixed entry
  const auto withPrefix = [&entry, &prefix](std::string_view text) {
    if (prefix.empty()) return text;
    entry.resize(prefix.size());
    entry.append(text);
    return std::string_view(entry);
  };
  bool full = false;
  // A read that fails leaves its reason here; nothing after it in the loop
  // touches errno.
  errno = 0;
  while (nulSeparated && !full && reader.next(line)) {
    if (!line.empty() && line.back() == '\0') line.pop_back();
    if (line.empty()) continue;
    full = !list.appendLiteral(withPrefix(literalListName(line)));
  }
  while (!nulSeparated && !full && reader.next(line)) {
    // Tokens go to the list as they are found, so a huge line is never held
    // as a second copy in a token vector.
    forEachToken(line, [&](std::string&& token) {
      patternClasses |= classifyPattern(token);
      full = !list.appendArg(withPrefix(token));
      return !full;
    });
  }
  const bool failed = !full && std::ferror(file) != 0;
  const int reason = errno;
  if (!fromStandardInput) std::fclose(file);
  if (failed) {
    // The number is the system's error number of the failed read.
    std::fprintf(err, "%s (%d) : file read error.\n", name, reason);
    return 1;
  }
  return 0;
}

}  // namespace vesko
