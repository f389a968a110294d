/*
 * Hashes a recipe and its input into a fixture's key, and carries fixtures made as files through
 * cachedFixture, which deals in bytes. madeFixture gives that call a step that runs the tool and
 * reads its file back; where nothing is made here, it writes the stored bytes to the output path
 * itself.
 */
#include "support/fixture_cache.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace vesko::test {

namespace {

// 64-bit FNV-1a, continued from `hash`.
uint64_t fnv1a(uint64_t hash, const uint8_t* bytes, size_t size) {
  for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3ull;
  return hash;
}

}  // namespace

std::string fixtureKey(const std::string& recipe, const std::vector<uint8_t>& input) {
  // The recipe's length first, so that no recipe and input run into
  // another pair's.
  const uint64_t length = recipe.size();
  // Shifts, lowest byte first, keep the key independent of the platform's size_t and byte order.
  uint8_t lengthBytes[8];
  for (int i = 0; i < 8; ++i) lengthBytes[i] = static_cast<uint8_t>(length >> (8 * i));
  uint64_t hash = fnv1a(0xcbf29ce484222325ull, lengthBytes, sizeof lengthBytes);
  hash = fnv1a(hash, reinterpret_cast<const uint8_t*>(recipe.data()), recipe.size());
  hash = fnv1a(hash, input.data(), input.size());
  static const char digits[] = "0123456789abcdef";
  std::string key(16, '0');
  for (int i = 15; i >= 0; --i, hash >>= 4) key[static_cast<size_t>(i)] = digits[hash & 15];
  return key;
}

std::string withFolderPlaceholder(std::string text, const std::string& dir) {
  // An empty dir would match at every position and the loop would never end.
  if (dir.empty()) return text;
  const std::string placeholder = "{dir}";
  for (size_t at = text.find(dir); at != std::string::npos; at = text.find(dir, at)) {
    text.replace(at, dir.size(), placeholder);
    // Going on after the placeholder keeps a dir such as "dir" from matching inside it again.
    at += placeholder.size();
    if (at < text.size() && text[at] == '\\') text[at] = '/';
  }
  return text;
}

std::string storedFixturePath(const std::string& key) {
  const char* folder = std::getenv(kFixturesVariable);
  if (!folder || !*folder) return "";
  return std::string(folder) + "/" + key;
}

std::string madeFixture(const std::string& recipe, const std::vector<uint8_t>& input,
                        const std::string& output, const std::function<std::string()>& make) {
  std::vector<uint8_t> bytes;
  const std::string failure =
      cachedFixture(recipe, input, bytes, [&](std::vector<uint8_t>& made) {
        const std::string failed = make();
        if (!failed.empty()) return failed;
        std::ifstream in(output, std::ios::binary);
        made.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // Buffer iterators leave the stream's state alone, so this tells whether the file opened;
        // an empty file counts as made.
        return in ? std::string() : output + " was not made by: " + recipe;
      });
  // Where the tools ran, make has already left the file at output.
  if (!failure.empty() || fixturesMadeHere()) return failure;
  std::ofstream out(output, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return out ? "" : "could not write " + output;
}

}  // namespace vesko::test
