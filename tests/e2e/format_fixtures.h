#pragma once
// Pictures of every format made from JPEG originals with Debian's tools
// (ImageMagick as /usr/bin/convert, heif-enc, avifenc, cwebp), or on
// Windows taken from the fixtures the Linux suite stored, and the JSON
// lines a run prints about them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "output/quoting.h"
#include "support/fixture_cache.h"
#include "support/test_support.h"

namespace vesko::test {

// The formats whose decoders this build has. A table row of another format
// is made but skipped; add a format's name here once its decoder is in.
inline const std::set<std::string> kFormatsBuilt = {"jpeg", "png", "heif", "raw", "avif", "webp", "tiff"};

// `command` with every "{in}" and "{out}" replaced by the quoted paths.
inline std::string withPaths(std::string command, const std::string& in, const std::string& out) {
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"{in}", shellQuoted(in)},
                                   {"{out}", shellQuoted(out)}})
    for (size_t at = command.find(key); at != std::string::npos; at = command.find(key, at))
      command.replace(at, key.size(), value), at += value.size();
  return command;
}

// Makes `out` from `in` with the shell command `command` ({in} and {out}
// standing for their paths); a tool that is missing or fails is a test
// failure that names the command. A stored fixture keyed by the command
// and the bytes of `in`: the Windows build takes it from the folder of
// stored fixtures (support/fixture_cache.h).
inline bool makeWithTool(const std::string& command, const std::string& in, const std::string& out) {
  const std::string failed = madeFixture(command, readFile(in), out, [&]() -> std::string {
    const std::string line = withPaths(command, in, out);
    if (std::system(reproducibly(line + " >/dev/null 2>&1").c_str()) == 0) return "";
    return "could not make a fixture (tools/ensure-deps installs the tools): " + line;
  });
  if (!failed.empty()) ADD_FAILURE() << failed;
  return failed.empty();
}

// The value of a JSON line's field as written ("\"png\"", "3", "null"), or
// "" when the line has no such field. Meant for the number, boolean, null
// and format fields, whose values hold no comma; paths are matched whole
// by jsonLineOf.
inline std::string jsonField(const std::string& line, const std::string& field) {
  const std::string key = "\"" + field + "\":";
  const size_t at = line.find(key);
  if (at == std::string::npos) return "";
  const size_t start = at + key.size();
  if (line[start] == '"') return line.substr(start, line.find('"', start + 1) - start + 1);
  const size_t end = line.find_first_of(",}", start);
  return line.substr(start, end - start);
}

// The JSON line of `path` (as "\"path\"" is written) in the output, or "".
inline std::string jsonLineOf(const std::string& out, const std::string& path) {
  const std::string key = "\"path\":\"" + path + "\"";
  size_t begin = 0;
  while (begin < out.size()) {
    size_t end = out.find('\n', begin);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(begin, end - begin);
    if (line.find(key) != std::string::npos) return line;
    begin = end + 1;
  }
  return "";
}

// Whether the JSON lines put both paths in one sub-group.
inline bool sameSubGroup(const std::string& out, const std::string& a, const std::string& b) {
  const std::string lineA = jsonLineOf(out, a), lineB = jsonLineOf(out, b);
  if (lineA.empty() || lineB.empty()) return false;
  return jsonField(lineA, "group") == jsonField(lineB, "group") &&
         jsonField(lineA, "subgroup") == jsonField(lineB, "subgroup") &&
         jsonField(lineA, "subgroup") != "0";
}

}  // namespace vesko::test
