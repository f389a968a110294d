#pragma once
// The odd file names of the whole-program tests: the same small picture
// under every name, so that all of them form one group and every listing
// prints each of them. The names every system can hold are here; the ones
// only some can hold (a double quote, a newline, bytes that are not UTF-8
// on POSIX) come from systemOddNames() in odd_names_posix.cpp and
// odd_names_win32.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace vesko::test {

// 2001-09-09 01:46:40 UTC: a time no run of the program gives a file.
inline constexpr int64_t kOldTime = 1000000000;

inline size_t occurrences(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

struct OddName {
  const char* what;
  std::string file;    // relative to the directory of the run
  std::string listed;  // as "**.jpg" gives it on the command line
  bool batchSafe;      // may stand in a batch line
  std::string shown;   // how the batch refusal shows it
  std::string batched = "";  // how a batch line writes it, when not as listed
};

// The names only this system can hold.
std::vector<OddName> systemOddNames();

// Files of this system that hold the picture but that no wildcard produces.
std::vector<std::string> systemUnfoundFiles();

inline const std::string kLongName = std::string(251, 'L') + ".jpg";  // 255 bytes, NAME_MAX

inline const std::vector<OddName>& oddNames() {
  static const std::vector<OddName> names = [] {
    std::vector<OddName> all = {
        {"space", "my photo.jpg", "my photo.jpg", true, ""},
        {"leading dash as an option letter", "-t.jpg", ".\\-t.jpg", true, ""},
        {"leading dash of an unknown option", "-x.jpg", ".\\-x.jpg", true, ""},
        {"letters beyond ASCII in UTF-8", "caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87.jpg",
         "caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87.jpg", true, ""},
        {"letters beyond ASCII in a directory name", "\xc3\xa9t\xc3\xa9/\xe5\x86\x99.jpg",
         "\xc3\xa9t\xc3\xa9\\\xe5\x86\x99.jpg", true, ""},
        {"NAME_MAX bytes", kLongName, kLongName, true, ""},
        {"space in a directory name", "sub dir/in sub.jpg", "sub dir\\in sub.jpg", true, ""},
        {"leading dash below a directory", "sub dir/-v.jpg", "sub dir\\-v.jpg", true, ""},
        {"percent signs around a variable name", "%CMDCMDLINE%&x.jpg", "%CMDCMDLINE%&x.jpg", true,
         "", "%%CMDCMDLINE%%&x.jpg"},
    };
    for (OddName& n : systemOddNames()) all.push_back(std::move(n));
    return all;
  }();
  return names;
}

class OddNames : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<uint8_t> picture = encodeJpeg(scene(64, 48, 11));
    for (const OddName& n : oddNames()) {
      const size_t slash = n.file.rfind('/');
      if (slash != std::string::npos) createDirectories(dir.file(n.file.substr(0, slash)));
      writeFile(dir.file(n.file), picture);
      setFileStamp(dir.file(n.file), kOldTime);
    }
    // "*.jpg" matches no part of the name, though the 8.3 short name
    // Windows may make for it (PHOTO~1.JPG) would match.
    writeFile(dir.file("photo.jpgx"), picture);
    for (const std::string& name : systemUnfoundFiles()) writeFile(dir.file(name), picture);
  }

  RunResult run(const std::vector<std::string>& args) { return runVesko(args, dir.path()); }

  TempDir dir;
};

}  // namespace vesko::test
