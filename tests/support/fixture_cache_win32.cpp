// The Windows suite runs no encoder: each fixture is the one the Linux
// suite stored under its key in the folder VESKO_FIXTURES names.
#include <fstream>
#include <iterator>

#include "support/fixture_cache.h"

namespace vesko::test {

bool fixturesMadeHere() { return false; }

std::string cachedFixture(const std::string& recipe, const std::vector<uint8_t>& input,
                          std::vector<uint8_t>& bytes,
                          const std::function<std::string(std::vector<uint8_t>&)>&) {
  bytes.clear();
  const std::string key = fixtureKey(recipe, input);
  const std::string path = storedFixturePath(key);
  if (path.empty())
    return std::string(kFixturesVariable) +
           " names no folder: the Windows suite takes the fixtures the Linux suite stores there "
           "(make windows-test has them made first); missing: " + recipe;
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return "no stored fixture " + path + " (run the Linux suite with " + kFixturesVariable +
           " set to its folder, as make windows-test does) for: " + recipe;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return "";
}

}  // namespace vesko::test
