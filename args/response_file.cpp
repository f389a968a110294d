#include "args/response_file.h"

#include <cstring>

#include "args/wildcard.h"
#include "platform/file_open.h"

namespace vesko {

namespace {

bool isSeparator(unsigned char c) { return (c >= 1 && c <= 32) || c == 127; }

}  // namespace

std::vector<std::string> tokenizeResponseLine(std::string_view line) {
  const size_t nul = line.find('\0');
  if (nul != std::string_view::npos) line = line.substr(0, nul);

  std::vector<std::string> tokens;
  size_t pos = 0;
  for (;;) {
    while (pos < line.size() && isSeparator(static_cast<unsigned char>(line[pos]))) ++pos;
    if (pos >= line.size()) break;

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
      if (token.size() < kMaxTokenLength) token += static_cast<char>(c);
      ++pos;
    }

    if (token.empty() || token[0] == '#' || token[0] == ';') break;
    tokens.push_back(std::move(token));
  }
  return tokens;
}

int readResponseFile(const char* name, ArgList& list, FILE* err) {
  FILE* file = openRegularFile(name, "rt");
  if (!file) {
    std::fprintf(err, "Response-file '%s' is not opened.\n", name);
    return 1;
  }
  char buffer[kResponseLineBuffer];
  while (std::fgets(buffer, sizeof buffer, file)) {
    for (const std::string& token : tokenizeResponseLine(std::string_view(buffer, std::strlen(buffer)))) {
      wildcardSeen |= static_cast<uint8_t>(classifyPattern(token));
      if (!list.appendArg(std::string_view(token))) {
        std::fclose(file);
        return 0;
      }
    }
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    std::fprintf(err, "%s (%d) : file read error.\n", name, 0);
    return 1;
  }
  return 0;
}

}  // namespace vesko
