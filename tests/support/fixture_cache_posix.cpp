// Where the tools run: each fixture is made, and stored for the Windows
// suite when VESKO_FIXTURES names a folder.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/fixture_cache.h"

namespace vesko::test {

namespace {

// Writes the bytes to `path` through a file of this process's own, renamed
// into place, so that tests running side by side that store one fixture
// never leave half a file.
bool storeAtomically(const std::string& path, const char* data, size_t size) {
  const std::string part = path + ".part" + std::to_string(getpid());
  {
    std::ofstream out(part, std::ios::binary);
    out.write(data, static_cast<std::streamsize>(size));
    if (!out) return false;
  }
  std::error_code error;
  std::filesystem::rename(part, path, error);
  return !error;
}

}  // namespace

bool fixturesMadeHere() { return true; }

std::string cachedFixture(const std::string& recipe, const std::vector<uint8_t>& input,
                          std::vector<uint8_t>& bytes,
                          const std::function<std::string(std::vector<uint8_t>&)>& make) {
  bytes.clear();
  const std::string failed = make(bytes);
  if (!failed.empty()) return failed;
  const std::string key = fixtureKey(recipe, input);
  const std::string path = storedFixturePath(key);
  if (path.empty()) return "";
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  // The recipe beside the fixture, for a reader of the folder.
  if (!storeAtomically(path, reinterpret_cast<const char*>(bytes.data()), bytes.size()) ||
      !storeAtomically(path + ".recipe", recipe.data(), recipe.size()))
    return "could not store the fixture " + path + " of: " + recipe;
  return "";
}

}  // namespace vesko::test
