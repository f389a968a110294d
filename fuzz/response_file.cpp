// Bytes -> response-file tokeniser: one line given directly, and the same
// bytes read back as a response file through the line reader, with the
// pattern classes it reports for the tokens read.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "args/arg_list.h"
#include "args/response_file.h"
#include "args/wildcard.h"
#include "fuzz/fuzz_input.h"

namespace {

using vesko::kMaxTokenLength;

void checkToken(const std::string& token) {
  FUZZ_CHECK(!token.empty());
  FUZZ_CHECK(token.size() <= kMaxTokenLength);
  FUZZ_CHECK(token[0] != '#' && token[0] != ';');
  for (const char c : token) FUZZ_CHECK(static_cast<unsigned char>(c) >= 32);
}

// Writes tokens back as one line that must tokenise to the same tokens: each
// token between quotes, a literal quote inside written as three quotes (a
// doubled quote that closes quoting and stands for one, then a quote that
// opens it again).
std::string quoteTokens(const std::vector<std::string>& tokens) {
  std::string line;
  for (const std::string& token : tokens) {
    if (!line.empty()) line += ' ';
    line += '"';
    for (const char c : token) {
      if (c == '"') line += "\"\"\"";
      else line += c;
    }
    line += '"';
  }
  return line;
}

// One scratch file per process, removed at exit.
const char* scratchPath() {
  static std::string path;
  if (path.empty()) {
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/vesko-fuzz-response-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
      std::perror("mkstemp");
      std::abort();
    }
    close(fd);
    path = pattern;
    std::atexit([] { std::remove(path.c_str()); });
  }
  return path.c_str();
}

FILE* discard() {
  static FILE* sink = std::fopen("/dev/null", "w");
  return sink;
}

// What the line reader must produce: the bytes cut into lines at each line
// feed (kept with its line), each line tokenised whole, however many read
// blocks it spans.
std::vector<std::string> expectedFileTokens(std::string_view bytes) {
  std::vector<std::string> all;
  size_t pos = 0;
  while (pos < bytes.size()) {
    const size_t feed = bytes.find('\n', pos);
    const size_t len = feed == std::string_view::npos ? bytes.size() - pos : feed + 1 - pos;
    for (std::string& t : vesko::tokenizeResponseLine(bytes.substr(pos, len)))
      all.push_back(std::move(t));
    pos += len;
  }
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const std::vector<std::string> tokens = vesko::tokenizeResponseLine(bytes);
  for (const std::string& t : tokens) checkToken(t);
  FUZZ_CHECK(vesko::tokenizeResponseLine(quoteTokens(tokens)) == tokens);

  FILE* f = std::fopen(scratchPath(), "wb");
  FUZZ_CHECK(f != nullptr);
  FUZZ_CHECK(std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
  FUZZ_CHECK(std::fclose(f) == 0);
  vesko::ArgList list(1);
  int classes = -1;
  FUZZ_CHECK(vesko::readResponseFile(scratchPath(), list, discard(), classes) == 0);
  FUZZ_CHECK(!list.overflowed());
  FUZZ_CHECK(list.size() == list.texts().size());
  const std::vector<std::string> expected = expectedFileTokens(bytes);
  FUZZ_CHECK(list.texts() == expected);
  int expectedClasses = 0;
  for (const std::string& t : expected) expectedClasses |= vesko::classifyPattern(t);
  FUZZ_CHECK(classes == expectedClasses);
  return 0;
}
