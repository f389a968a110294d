/*
 * Encoders installed on the system make the test pictures here, and small helpers patch the
 * resulting bytes or measure a decoded picture against its bitmap. runTool builds a key from the
 * command and from the contents of its input files, then leaves it to madeFixture whether the tool
 * has to run. Input files are recognised by their single quotes, so a path passed without quoted()
 * would not count towards the key.
 */
#include "formats/tool_fixtures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "support/fixture_cache.h"

namespace vesko::test {

void writePnm(const std::string& path, const Bitmap& bitmap) {
  // A 320 x 240 colour picture gets the head "P6\n320 240\n255\n"; the samples follow at once,
  // without padding between rows.
  std::string head = (bitmap.channels == 1 ? "P5\n" : "P6\n") + std::to_string(bitmap.width) + " " +
                     std::to_string(bitmap.height) + "\n255\n";
  std::vector<uint8_t> bytes(head.begin(), head.end());
  bytes.insert(bytes.end(), bitmap.pixels.begin(), bitmap.pixels.end());
  writeFile(path, bytes);
}

std::string quoted(const std::string& text) {
  std::string out = "'";
  // A quote inside the text closes the word, adds an escaped quote and opens the word again: it's
  // becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

namespace {

// The bytes of every file the arguments name as a quoted word, each after
// its size: what the command reads, for the fixture's key.
std::vector<uint8_t> filesNamed(const std::string& arguments, const std::string& output) {
  std::vector<uint8_t> input;
  for (size_t open = arguments.find('\''); open != std::string::npos;) {
    const size_t close = arguments.find('\'', open + 1);
    if (close == std::string::npos) break;
    const std::string word = arguments.substr(open + 1, close - open - 1);
    // Moved on before the checks below, since each continue would otherwise meet the same word
    // again.
    open = arguments.find('\'', close + 1);
    // A file left at the output path by an earlier run must not change the key.
    if (word == output) continue;
    // Quoted words that are no files, such as '(' or a gradient, fail to open and are passed over.
    std::ifstream in(word, std::ios::binary);
    if (!in) continue;
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>()};
    // The size keeps neighbouring files apart: "ab" and "c" give 2:ab1:c, while "a" and "bc" give
    // 1:a2:bc.
    const std::string size = std::to_string(bytes.size()) + ":";
    input.insert(input.end(), size.begin(), size.end());
    input.insert(input.end(), bytes.begin(), bytes.end());
  }
  return input;
}

}  // namespace

std::string runTool(const std::string& tool, const std::string& arguments,
                    const std::string& output) {
  // The folder differs between runs, so it is replaced in the recipe to keep the key the same.
  const std::string dir = output.substr(0, output.find_last_of("/\\"));
  const std::string recipe = tool + " " + withFolderPlaceholder(arguments, dir) + " -> " +
                             withFolderPlaceholder(output, dir);
  return madeFixture(recipe, filesNamed(arguments, output), output, [&]() -> std::string {
    if (!std::ifstream(tool).good())
      return tool + " is missing: run tools/ensure-deps, which installs the test tools";
    const std::string log = output + ".log";
    // Without this, an old file could pass for the result of a tool that wrote nothing.
    std::remove(output.c_str());
    const std::string command = tool + " " + arguments + " >" + quoted(log) + " 2>&1";
    const int status = std::system(reproducibly(command).c_str());
    if (status == 0 && std::ifstream(output).good()) return "";
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    return command + " failed (status " + std::to_string(status) + "):\n" + text.str();
  });
}

double meanDifference(const FormatPicture& picture, const Bitmap& bitmap) {
  // Real differences reach 255 at most, so 1000 cannot be mistaken for one. The test for an empty
  // bitmap also prevents a division by zero.
  if (picture.width != bitmap.width || picture.height != bitmap.height ||
      picture.channels != bitmap.channels || picture.pixels.size() != bitmap.pixels.size() ||
      bitmap.pixels.empty())
    return 1000;
  uint64_t sum = 0;
  for (size_t i = 0; i < bitmap.pixels.size(); ++i)
    sum += static_cast<uint64_t>(std::abs(int{picture.pixels[i]} - int{bitmap.pixels[i]}));
  return static_cast<double>(sum) / static_cast<double>(bitmap.pixels.size());
}

FormatRequest CountedRequest::request(uint64_t maxPixels) {
  FormatRequest request;
  request.maxPixels = maxPixels;
  // The callback holds a pointer to this object, which must outlive the request. It reads grant
  // when called, and bytes keeps the latest amount asked, not a sum.
  request.reserve = [this](uint64_t asked) {
    ++calls;
    bytes = asked;
    return grant;
  };
  return request;
}

void putBigEndian32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  // at() throws for an offset outside the vector, so a wrong position fails the test instead of
  // writing elsewhere.
  for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<uint8_t>(value >> (24 - 8 * i));
}

void putLittleEndian16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
  bytes.at(at) = static_cast<uint8_t>(value);
  bytes.at(at + 1) = static_cast<uint8_t>(value >> 8);
}

void putLittleEndian32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
}

size_t findBytes(const std::vector<uint8_t>& bytes, const std::string& tag, size_t from) {
  if (tag.empty() || bytes.size() < tag.size()) return bytes.size();
  // Stopping at the last place where the whole tag fits keeps the comparison inside the bytes. The
  // cast in it matters for tag bytes from 0x80 up, which are negative where char is signed.
  for (size_t i = from; i + tag.size() <= bytes.size(); ++i)
    if (std::equal(tag.begin(), tag.end(), bytes.begin() + i,
                   [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }))
      return i;
  return bytes.size();
}

}  // namespace vesko::test
