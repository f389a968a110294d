// The desk forms through the built program: shell scripts run with sh on
// odd names, JSON lines read back with Python's json module and set against
// the text listing of the same run, names from a pipe, the long options and
// "--", and the progress line through a pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "output/listings.h"
#include "output/quoting.h"
#include "support/test_support.h"

namespace vesko {
namespace {

namespace fs = std::filesystem;
using test::RunResult;
using test::TempDir;

std::string readText(const std::string& path) {
  const std::vector<uint8_t> bytes = test::readFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// Runs a program (looked up on PATH) in `cwd`, standard input from the
// file `input` (none: /dev/null); standard output and error are gathered
// in files, so that neither can fill up while the other is read.
RunResult runProgram(const std::vector<std::string>& args, const std::string& cwd,
                     const std::string& input = "/dev/null") {
  TempDir scratch;
  const std::string outPath = scratch.file("out"), errPath = scratch.file("err");
  std::vector<std::string> copies = args;
  std::vector<char*> argv;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open(input.c_str(), O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || chdir(cwd.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  RunResult r;
  r.out = readText(outPath);
  r.err = readText(errPath);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

// vesko with the bytes as its standard input.
RunResult runVeskoWithInput(const std::vector<std::string>& args, const std::string& cwd,
                            const std::string& input) {
  TempDir scratch;
  const std::string inputPath = scratch.file("stdin");
  test::writeFile(inputPath, input);
  std::vector<std::string> argv = {VESKO_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(argv, cwd, inputPath);
}

// True when the text is `form` with every '#' a decimal digit and every
// '+' a run of one or more digits.
bool matchesDigits(const std::string& text, const std::string& form) {
  size_t at = 0;
  for (char f : form) {
    if (f == '#' || f == '+') {
      if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))) return false;
      ++at;
      if (f == '+')
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
    } else {
      if (at >= text.size() || text[at] != f) return false;
      ++at;
    }
  }
  return at == text.size();
}

// Regular files below `dir` (relative paths) with their bytes; links as
// "-> target".
std::map<std::string, std::string> treeOf(const std::string& dir) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(entry.path(), dir).string();
    if (entry.is_symlink())
      tree[name] = "-> " + fs::read_symlink(entry.path()).string();
    else if (entry.is_regular_file())
      tree[name] = readText(entry.path().string());
  }
  return tree;
}

std::multiset<std::string> contentsOf(const std::map<std::string, std::string>& tree) {
  std::multiset<std::string> contents;
  for (const auto& [name, bytes] : tree) contents.insert(bytes);
  return contents;
}

// Pictures under odd names: two near groups, one group across two
// directories, a lone picture and a file that is no JPEG.
class DeskForms : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto a = test::encodeJpeg(test::scene(160, 120, 21));
    const auto aSmall = test::encodeJpeg(test::resized(test::scene(160, 120, 21), 80, 60));
    const auto b = test::encodeJpeg(test::scene(120, 160, 22));
    const auto c = test::encodeJpeg(test::scene(200, 100, 23));
    const auto cSmall = test::encodeJpeg(test::resized(test::scene(200, 100, 23), 100, 50));
    const auto d = test::encodeJpeg(test::scene(96, 96, 24));
    fs::create_directories(dir.file("sub dir"));
    fs::create_directories(dir.file("one"));
    pictures = {
        {"it's.jpg", a},
        {"-rf.jpg", aSmall},
        {"sp ace $(touch pwned).jpg", b},
        {"x'; touch pwned2; '.jpg", b},
        {"one/caf\xe9 \"q\".jpg", c},
        {"sub dir/c small.jpg", cSmall},
        {"plain.jpg", d},
    };
    if (withNewline) pictures.push_back({"new\nline.jpg", a});
    for (const auto& [name, bytes] : pictures) test::writeFile(dir.file(name), bytes);
    test::writeFile(dir.file("notjpeg.jpg"), std::string("not a picture\n"));
  }

  RunResult vesko(const std::vector<std::string>& args) { return test::runVesko(args, dir.path()); }

  bool withNewline = true;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> pictures;
  TempDir dir;
  TempDir scripts;
};

TEST_F(DeskForms, CopyScriptRunsWithShAndNeverOverwrites) {
  const RunResult made = vesko({"-C", "-a", "**.jpg"});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.out.rfind("#!/bin/sh\nset -e\nmkdir -p -- 'tmp'\n", 0), 0u);
  const std::string script = scripts.file("copy.sh");
  test::writeFile(script, made.out);
  const auto before = treeOf(dir.path());

  const RunResult ran = runProgram({"sh", script}, dir.path());
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.err, "");
  // Every picture copied once under a new name; the file without a picture
  // has none; nothing in any name ran as a command.
  auto after = treeOf(dir.path());
  std::map<std::string, std::string> copies;
  for (auto it = after.begin(); it != after.end();) {
    if (it->first.rfind("tmp/", 0) == 0) {
      copies.insert(*it);
      it = after.erase(it);
    } else {
      ++it;
    }
  }
  EXPECT_EQ(after, before);
  EXPECT_EQ(copies.size(), pictures.size());
  std::multiset<std::string> expected;
  for (const auto& [name, bytes] : pictures) expected.insert(std::string(bytes.begin(), bytes.end()));
  EXPECT_EQ(contentsOf(copies), expected);
  for (const auto& [name, bytes] : copies)
    EXPECT_TRUE(matchesDigits(name, "tmp/img#######-##-####x####.jpg")) << name;

  // Run again over existing targets: one changed, one a dangling link, one
  // gone. Only the missing one is written.
  ASSERT_GE(copies.size(), 3u);
  auto it = copies.begin();
  const std::string changed = (it++)->first, linked = (it++)->first, gone = (it++)->first;
  test::writeFile(dir.file(changed), std::string("keep"));
  fs::remove(dir.file(linked));
  fs::create_symlink("nowhere", dir.file(linked));
  fs::remove(dir.file(gone));
  const RunResult again = runProgram({"sh", script}, dir.path());
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(readText(dir.file(changed)), "keep");
  EXPECT_TRUE(fs::is_symlink(dir.file(linked)));
  EXPECT_FALSE(fs::exists(dir.file("tmp/nowhere")));
  EXPECT_EQ(readText(dir.file(gone)), copies[gone]);
}

TEST_F(DeskForms, MoveScriptWithOwnPrefixMovesEveryPicture) {
  const RunResult made = vesko({"-Mmoved/by group/", "-a", "**.jpg"});
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string script = scripts.file("move.sh");
  test::writeFile(script, made.out);
  const RunResult ran = runProgram({"sh", script}, dir.path());
  ASSERT_EQ(ran.status, 0) << ran.err;
  auto after = treeOf(dir.path());
  std::map<std::string, std::string> moved;
  for (const auto& [name, bytes] : after)
    if (name.rfind("moved/by group/", 0) == 0) moved[name] = bytes;
  std::multiset<std::string> expected;
  for (const auto& [name, bytes] : pictures) {
    expected.insert(std::string(bytes.begin(), bytes.end()));
    EXPECT_FALSE(fs::exists(dir.file(name))) << name;
  }
  EXPECT_EQ(contentsOf(moved), expected);
  EXPECT_TRUE(fs::exists(dir.file("notjpeg.jpg")));
}

TEST_F(DeskForms, FailedCopyStopsTheScript) {
  const RunResult made = vesko({"-C", "-a", "**.jpg"});
  ASSERT_EQ(made.status, 0) << made.err;
  // The first source gone before the script runs: cp fails, set -e stops.
  const std::string script = scripts.file("copy.sh");
  test::writeFile(script, made.out);
  const std::string firstCp = made.out.substr(made.out.find("cp -- '") + 7);
  const std::string source = firstCp.substr(0, firstCp.find("' '"));
  ASSERT_TRUE(fs::remove(dir.file(source))) << source;
  const RunResult ran = runProgram({"sh", script}, dir.path());
  EXPECT_NE(ran.status, 0);
  EXPECT_TRUE(fs::is_empty(dir.file("tmp")));
}

// Reads JSON lines with Python's json module and writes one line per
// object: "E HEXPATH" for an error, "P group subgroup member leader width
// height size HEXPATH" for a picture, the path's bytes got back with
// surrogateescape. Exits 2 at an object with other keys or types.
const char* const kJsonReader = R"(
import json, sys
picture_keys = {"group", "subgroup", "member", "leader", "path", "width", "height", "size"}
for line in open(sys.argv[1], encoding="utf-8"):
    o = json.loads(line)
    path = o["path"].encode("utf-8", "surrogateescape").hex()
    if "error" in o:
        if set(o) != {"error", "path"} or o["error"] != "file load error":
            sys.exit(2)
        print("E", path)
        continue
    if set(o) != picture_keys or not isinstance(o["leader"], bool):
        sys.exit(2)
    numbers = [o[k] for k in ("group", "subgroup", "member", "width", "height", "size")]
    if not all(type(n) is int and n >= 0 for n in numbers):
        sys.exit(2)
    print("P", o["group"], o["subgroup"], o["member"], int(o["leader"]), o["width"],
          o["height"], o["size"], path)
)";

std::string fromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

class DeskJson : public DeskForms {
 protected:
  void SetUp() override {
    withNewline = false;  // the text listing it is checked against is read by lines
    DeskForms::SetUp();
  }
};

TEST_F(DeskJson, ReadBackWithAParserItMatchesTheTextListing) {
  if (runProgram({"python3", "-c", ""}, dir.path()).status != 0) GTEST_SKIP() << "no python3";
  const std::string reader = scripts.file("reader.py");
  test::writeFile(reader, std::string(kJsonReader));
  const std::vector<std::vector<std::string>> selections = {{}, {"-a"}, {"-s"}, {"-nd"}};
  for (const auto& selection : selections) {
    std::string trace = "selection:";
    for (const auto& s : selection) trace += " " + s;
    SCOPED_TRACE(trace);
    std::vector<std::string> args = selection;
    args.insert(args.end(), {"**.jpg", "missing.jpg"});
    std::vector<std::string> jsonArgs = args, copyArgs = args;
    jsonArgs.push_back("-j");
    copyArgs.push_back("-c");
    const RunResult text = vesko(args), json = vesko(jsonArgs), copy = vesko(copyArgs);
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(test::maskSeconds(json.err), test::maskSeconds(text.err));
    test::writeFile(scripts.file("out.jsonl"), json.out);
    const RunResult read = runProgram({"python3", reader, scripts.file("out.jsonl")}, dir.path());
    ASSERT_EQ(read.status, 0) << read.err;

    // The text listing's lines, blank lines left out, paths with '/'.
    std::vector<std::string> expected;
    for (std::string line : test::linesOf(text.out)) {
      if (line.empty()) continue;
      const std::string error = " : file load error";
      if (line.size() > error.size() && line.ends_with(error)) {
        expected.push_back("E " + line.substr(0, line.size() - error.size()));
        continue;
      }
      ASSERT_TRUE(line.size() >= 2 && line.front() == '"' && line.back() == '"') << line;
      line = line.substr(1, line.size() - 2);
      std::replace(line.begin(), line.end(), '\\', '/');
      expected.push_back("P " + line);
    }
    // The copy lines' new names carry the same numbers and sizes.
    std::map<std::string, std::string> newNames;
    for (const std::string& line : test::linesOf(copy.out)) {
      const size_t tab = line.find("\t\"", 5);
      if (line.rfind("copy\t\"", 0) != 0 || tab == std::string::npos) continue;
      std::string path = line.substr(6, tab - 7);
      std::replace(path.begin(), path.end(), '\\', '/');
      newNames[path] = line.substr(tab + 2, line.size() - tab - 3);
    }

    std::vector<std::string> got;
    size_t checkedNames = 0;
    for (const std::string& line : test::linesOf(read.out)) {
      std::istringstream fields(line);
      std::string kind, hex;
      fields >> kind;
      if (kind == "E") {
        fields >> hex;
        got.push_back("E " + fromHex(hex));
        continue;
      }
      unsigned group, subGroup, member, leader, width, height, size;
      fields >> group >> subGroup >> member >> leader >> width >> height >> size >> hex;
      const std::string path = fromHex(hex);
      got.push_back("P " + path);
      EXPECT_EQ(leader, member <= 1 ? 1u : 0u) << path;
      if (path.empty()) {
        EXPECT_EQ(width + height + size, 0u);
        newNames.erase(path);
        continue;
      }
      EXPECT_EQ(size, fs::file_size(dir.file(path))) << path;
      if (newNames.count(path)) {
        EXPECT_EQ(newNames[path],
                  batchNewName("tmp\\img", group, static_cast<uint16_t>(subGroup),
                               static_cast<uint16_t>(member), width, height));
        ++checkedNames;
      }
    }
    EXPECT_EQ(got, expected);
    EXPECT_GT(got.size(), 1u);
    EXPECT_EQ(checkedNames, newNames.size());
  }
}

TEST_F(DeskJson, NonUtf8BytesComeBackThroughSurrogateescape) {
  const RunResult r = vesko({"-j", "-a", "one/caf*"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"path\":\"one/caf\\udce9 \\\"q\\\".jpg\""), std::string::npos) << r.out;
}

TEST_F(DeskForms, NulSeparatedNamesFromStandardInput) {
  // A file whose name is a pattern, and names a response file would split.
  test::writeFile(dir.file("*.jpg"), test::readFile(dir.file("plain.jpg")));
  const std::vector<std::string> names = {"it's.jpg", "new\nline.jpg", "-rf.jpg", "*.jpg",
                                          "sp ace $(touch pwned).jpg", "sub dir/c small.jpg"};
  std::string input;
  for (const std::string& n : names) input += n + '\0';
  const RunResult r = runVeskoWithInput({"-0", "-a", "-j", "@-"}, dir.path(), input);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("\tload          6 images.\n"), std::string::npos) << r.err;
  for (std::string n : names) {
    if (n[0] == '-') n = "./" + n;
    SCOPED_TRACE(n);
    const std::string field = "\"path\":" + jsonString(n) + ",";
    size_t count = 0;
    for (size_t at = r.out.find(field); at != std::string::npos; at = r.out.find(field, at + 1)) ++count;
    EXPECT_EQ(count, 1u);
  }
  EXPECT_FALSE(fs::exists(dir.file("pwned")));
}

TEST_F(DeskForms, ManyNamesFromAPipe) {
  // More names than a command line would hold comfortably.
  std::string input;
  const size_t count = 5000;
  for (size_t i = 0; i < count; ++i) input += (i % 2 ? "plain.jpg" : "./sub dir/c small.jpg") + std::string(1, '\0');
  const RunResult r = runVeskoWithInput({"-0", "@-", "-s"}, dir.path(), input);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("\tload       5000 images.\n"), std::string::npos) << r.err;
}

TEST_F(DeskForms, ResponseFileFromStandardInput) {
  const RunResult r = runVeskoWithInput(
      {"-a", "@-"}, dir.path(), "\"sp ace $(touch pwned).jpg\" plain.jpg # it's.jpg\nmissing.jpg\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "missing.jpg : file load error\n");
  EXPECT_NE(r.out.find("\"sp ace $(touch pwned).jpg\"\n"), std::string::npos);
  EXPECT_NE(r.out.find("\"plain.jpg\"\n"), std::string::npos);
  EXPECT_NE(r.err.find("\tload          3 images.\n"), std::string::npos) << r.err;
}

TEST_F(DeskForms, LongOptionsAndTheEndOfOptions) {
  const RunResult help = vesko({"--help"}), question = vesko({"-?"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(question.status, 1);
  EXPECT_EQ(help.out, question.out);
  EXPECT_EQ(help.err, "");
  const RunResult version = vesko({"-a", "--version", "plain.jpg"});
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(matchesDigits(version.out, "vesko +.+.+\nlibjpeg-turbo +.+.+\n") ||
              matchesDigits(version.out, "vesko +.+.+\nlibjpeg +\n"))
      << version.out;
  EXPECT_EQ(version.err, "");  // nothing loaded
  // An unknown option before --help decides, as before -?.
  EXPECT_EQ(vesko({"-x", "--help"}).out, "ERROR: unkown option -x\n");

  // After "--": names beginning with '-' are files, also "-v" and "--".
  test::writeFile(dir.file("-v"), test::readFile(dir.file("plain.jpg")));
  const RunResult files = vesko({"-a", "--", "-rf.jpg", "-v", "--", "-s"});
  EXPECT_EQ(files.status, 0) << files.err;
  EXPECT_EQ(files.out.rfind("-- : file load error\n-s : file load error\n", 0), 0u) << files.out;
  EXPECT_NE(files.out.find("\"-rf.jpg\"\n"), std::string::npos);
  EXPECT_NE(files.out.find("\"-v\"\n"), std::string::npos);
  EXPECT_EQ(files.err.find("images loading"), std::string::npos);  // -v was a file
  EXPECT_NE(files.err.find("\tload          4 images.\n"), std::string::npos);
}

// What a terminal shows after the bytes: '\r' goes back to the start of
// the line, '\n' to the next line, '\t' on to the next multiple of 8
// without writing (so what stood there stays), every other byte overwrites
// its column. Trailing spaces are dropped.
std::string screenOf(const std::string& bytes) {
  std::vector<std::string> rows(1);
  size_t column = 0;
  for (char c : bytes) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      rows.emplace_back();
      column = 0;
    } else if (c == '\t') {
      column = (column / 8 + 1) * 8;
      if (rows.back().size() < column) rows.back().resize(column, ' ');
    } else {
      std::string& row = rows.back();
      if (column < row.size())
        row[column] = c;
      else
        row += c;
      ++column;
    }
  }
  std::string screen;
  for (std::string& row : rows) {
    row.erase(row.find_last_not_of(' ') + 1);
    screen += row + "\n";
  }
  screen.pop_back();  // the row after the last line feed
  return screen;
}

// Runs vesko with standard error on a pseudo-terminal `columns` wide
// (output processing off: the bytes arrive as written) and standard output
// to /dev/null, or on the same terminal with `outputToo`; returns what came
// through the terminal.
std::string runOnTerminal(const std::vector<std::string>& args, const std::string& cwd,
                          unsigned short columns, bool outputToo = false) {
  std::vector<std::string> copies = {VESKO_BINARY};
  copies.insert(copies.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  termios mode{};
  cfmakeraw(&mode);
  winsize size{};
  size.ws_row = 24;
  size.ws_col = columns;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, &mode, &size);
  if (pid < 0) return "forkpty failed";
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    if (null < 0 || chdir(cwd.c_str()) != 0) _exit(126);
    dup2(null, 0);
    if (!outputToo) dup2(null, 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      bytes.append(buffer, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the child has closed its side
    }
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  return bytes;
}

TEST_F(DeskForms, ProgressOnATerminalIsWipedBeforeTheTimings) {
  const unsigned short columns = 30;
  const std::string shown = runOnTerminal({"**.jpg"}, dir.path(), columns);
  const RunResult piped = vesko({"**.jpg"});
  ASSERT_EQ(piped.status, 0) << piped.err;
  // Drawn: the load with its counts, then the matching.
  const std::string files = std::to_string(pictures.size() + 1);  // and the file without a picture
  EXPECT_NE(shown.find("\rloading 1/" + files + " files"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\rloading " + files + "/" + files + " files"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\rmatching " + files + " pictures..."), std::string::npos) << shown;
  // Each line drawn fits before the last column.
  for (size_t at = shown.find('\r'); at != std::string::npos; at = shown.find('\r', at + 1)) {
    const size_t end = shown.find_first_of("\r\n", at + 1);
    EXPECT_LT((end == std::string::npos ? shown.size() : end) - at - 1, size_t{columns});
  }
  // What stays on the screen is exactly what a pipe receives.
  EXPECT_EQ(screenOf(test::maskSeconds(shown)), screenOf(test::maskSeconds(piped.err)));
  // The pipe never gets any of it.
  EXPECT_EQ(piped.err.find('\r'), std::string::npos);
  EXPECT_EQ(piped.err.find("loading"), std::string::npos);
}

// More than a 64 KiB block of load-error lines on the terminal that shows
// the progress line: every line stands whole on its own row.
TEST_F(DeskForms, ProgressLineNeverCutsALineOfStandardOutput) {
  std::string list;
  const int missing = 2000;
  for (int k = 0; k < missing; ++k) list += "missing-file-number-" + std::to_string(10000 + k) + ".jpg\n";
  test::writeFile(dir.file("names.txt"), list);
  const std::string shown = runOnTerminal({"@names.txt", "**.jpg"}, dir.path(), 200, true);
  ASSERT_GT(missing * 40, 65536);
  const std::string screen = screenOf(shown);
  std::istringstream rows(screen);
  int whole = 0;
  for (std::string row; std::getline(rows, row);) {
    if (row.find("missing-file-number-") == std::string::npos) continue;
    EXPECT_EQ(row.rfind("missing-file-number-", 0), 0u) << row;
    EXPECT_EQ(row.size(), std::string("missing-file-number-10000.jpg : file load error").size()) << row;
    ++whole;
  }
  EXPECT_EQ(whole, missing);
  EXPECT_NE(shown.find("\rloading "), std::string::npos);  // the line did show
}

TEST_F(DeskForms, NoProgressWithVerboseOrWithoutFiles) {
  const std::string verbose = runOnTerminal({"-v", "**.jpg"}, dir.path(), 80);
  EXPECT_EQ(verbose.find('\r'), std::string::npos) << verbose;
  EXPECT_NE(verbose.find("images loading...\n"), std::string::npos) << verbose;
  const std::string none = runOnTerminal({"nothing*.jpg", "-s"}, dir.path(), 80);
  EXPECT_EQ(none.find('\r'), std::string::npos) << none;
}

}  // namespace
}  // namespace vesko
