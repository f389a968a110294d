#pragma once
// Fixtures that only the Linux side can make (Debian's encoders, libheif's
// HEVC encoder), kept for the Windows suite: where the tools run, each
// fixture is made and, when the environment variable VESKO_FIXTURES names
// a folder, stored there under a key made of its recipe and its input; the
// Windows build runs no tool and takes each fixture from that folder.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vesko::test {

// The environment variable naming the folder of stored fixtures.
inline constexpr const char* kFixturesVariable = "VESKO_FIXTURES";

// Whether this build makes its fixtures itself (POSIX) or takes them from
// the folder (Windows).
bool fixturesMadeHere();

// A fixture's key, 16 hex digits: a hash of the recipe's text (the tool's
// command with its paths written as placeholders, or the parameters of an
// API call) and of the input bytes it is made of. Neither a run's temporary
// folder nor the platform enter it.
std::string fixtureKey(const std::string& recipe, const std::vector<uint8_t>& input);

// The bytes of the fixture `recipe` makes of `input`: made by `make`
// (which returns "" when it made them, else what went wrong) where the
// tools run, then stored when VESKO_FIXTURES names a folder; on Windows
// read from that folder. Returns "" or the failure's text, naming the
// recipe, for the test's message.
std::string cachedFixture(const std::string& recipe, const std::vector<uint8_t>& input,
                          std::vector<uint8_t>& bytes,
                          const std::function<std::string(std::vector<uint8_t>&)>& make);

// The same for a fixture made as the file `output` by `make`, which writes
// it; on Windows the stored bytes are written there.
std::string madeFixture(const std::string& recipe, const std::vector<uint8_t>& input,
                        const std::string& output, const std::function<std::string()>& make);

// `text` with every occurrence of the folder `dir` written as "{dir}", and
// the separator after it as '/' (a Windows path joins with either).
std::string withFolderPlaceholder(std::string text, const std::string& dir);

// The shell command with the tools told to write no time of their own into
// the files (ImageMagick's PNG date chunks), so that a fixture's bytes, and
// the keys of those made from it, are the same in every run.
inline std::string reproducibly(const std::string& command) {
  return "export SOURCE_DATE_EPOCH=0; " + command;
}

// The fixture folder's path of a key ("" when VESKO_FIXTURES is unset).
std::string storedFixturePath(const std::string& key);

}  // namespace vesko::test
