// End-to-end runs of the built binary: exact standard output, standard error
// with the seconds figures masked, and the exit status.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace vesko {
namespace {

using test::maskSeconds;
using test::runVesko;

// Compared whole with standard output, both for a run without arguments and for -?, so a change in
// the tool's help text, even in its spacing, has to be made here as well. Adjacent literals join
// into one string, so the blank line in the middle of the list adds nothing to the text.
const std::string kUsage =
    "usage: vesko [-opts] jpeg-files...     # Aug 25 2016 by dorvy*\n"
    " -?            help(this message).\n"
    " -c[PREFIX]    generate 'copy' batch.\n"
    "               (copy src.jpg [PREFIX]00000-00-0000x0000.jpg)\n"
    " -m[PREFIX]    generate 'move' batch.\n"
    "               (move src.jpg [PREFIX]00000-00-0000x0000.jpg)\n"
    " -n            print near picture file names. (default on)\n"
    " -s            print only same picture file names.\n"
    " -a            print all file names.\n"
    " -nd           match not same directory.\n"
    " -t            change timestamp by result order.\n"
    " -i            not use jpeg scale_denom.\n"
    " -C[PREFIX]    generate 'cp' shell script. (PREFIX default tmp/img)\n"
    " -M[PREFIX]    generate 'mv' shell script.\n"
    " -j            print JSON lines.\n"
    " -0            @lists are NUL-separated names. (@- reads stdin)\n"
    " -r            match turned and mirrored copies too.\n"
    " --help        print this text.\n"
    " --version     print the version.\n"
    " --            end of options.\n"
    " --ref=ARG     reference files (name, pattern, @list), never changed.\n"
    " --html=DIR    write a review page of the groups into DIR.\n"
    " --keep=RULES  keep one copy per sub-group, chosen by RULES:\n"
    "               pixels,bytes,oldest,newest,path=PREFIX,ref,\n"
    "               undamaged,colour,quality,original,exif,taken,nolink,best\n"
    " --keep-near   keep one picture per group, near ones included.\n"
    " --quarantine[=DIR]\n"
    "               script moving the other copies into DIR.\n"
    "               (DIR default vesko-quarantine; DIR/undo-N.sh undoes)\n"
    " --quarantine-cmd[=DIR]\n"
    "               the same as a cmd batch file. (DIR\\undo-N.cmd)\n"
    " --db=FILE     keep signatures in FILE for the next runs.\n"
    " --db-prune    drop stored entries of files that are gone.\n"

    " --threads=N   use N threads (1 to 1024; default: the processors the run may use).\n"
    " --formats=LIST\n"
    "               read these formats, by content: jpeg (default),\n"
    "               heif,avif,png,webp,tiff,raw or all, comma-separated.\n"
    " --facts       JSON lines carry each picture's facts.\n";

// Written in the masked form, with <t> where the seconds stood. The timer lines are split into two
// strings because the sort line, and with -v the progress lines too, come between them; a run
// without files prints this first part but not the second.
const std::string kLoadTimes =
    "\tfileLoad: <t> sec.\n\tjpeg-dec: <t> sec.\n\tsort-ini: <t> sec.\n";
const std::string kOutputTimes = "\toutput: <t> sec.\n\tTOTAL: <t> sec.\n";

// A start-of-image marker (FF D8) followed by 64 bytes that hold no marker. libjpeg skips them all
// and then finds no image, which is the failure the load-error tests need. The 64 also stands in
// the libjpeg warning expected further down, so the loop length and that text must change
// together.
std::vector<uint8_t> garbageAfterStartMarker() {
  std::vector<uint8_t> bytes = {0xFF, 0xD8};
  // The cast keeps the value modulo 256: i = 7 gives 259, stored as 3. A byte of 0xFF, which could
  // begin a marker, would first appear at i = 83, past the end of the loop.
  for (int i = 0; i < 64; ++i) bytes.push_back(static_cast<uint8_t>(i * 37));
  return bytes;
}

// Cuts an encoded picture in half. The part kept must still contain the header, because the test
// that uses it expects the size 120*90 to be reported; only the picture data ends too early.
std::vector<uint8_t> truncatedJpeg() {
  auto jpeg = test::encodeJpeg(test::scene(120, 90, 5));
  jpeg.resize(jpeg.size() / 2);
  return jpeg;
}

// One run and all it must produce. The tables fill it by position, so the order of the fields
// matters; out, err and status are compared for equality, not searched.
struct Scenario {
  const char* name;
  // Names relative to the scenario's own directory. The map writes them in sorted order, so the
  // order in which the tool sees the files comes from args alone. A file named in args but not
  // here is a missing file.
  std::map<std::string, std::vector<uint8_t>> files;
  std::vector<std::string> args;
  std::string out;
  std::string err;  // masked
  int status;
};

// Each call gets a new directory, so no scenario sees another's files. The checks are EXPECT, so
// one run can report wrong output, errors and status together, and the trace adds the scenario's
// name to each failure.
void runScenario(const Scenario& s) {
  SCOPED_TRACE(s.name);
  test::TempDir dir;
  for (const auto& [name, bytes] : s.files) test::writeFile(dir.file(name), bytes);
  const test::RunResult r = runVesko(s.args, dir.path());
  EXPECT_EQ(r.out, s.out);
  // Only the actual text is masked; the expected text must already contain <t>.
  EXPECT_EQ(maskSeconds(r.err), s.err);
  EXPECT_EQ(r.status, s.status);
}

TEST(DriverEndToEnd, UsageAndOptionErrors) {
  // These option errors go to standard output and leave standard error empty. The file maps are
  // empty, so a.jpg does not exist: a run that went on to load it would add a load error to the
  // expected text. In the last row the missing file is still counted as 1 image and the status is
  // 0.
  const Scenario scenarios[] = {
      {"no argument", {}, {}, kUsage, "", 1},
      {"help", {}, {"-?"}, kUsage, "", 1},
      {"unknown option before a file, nothing read", {}, {"-x", "a.jpg"}, "ERROR: unkown option -x\n", "", 1},
      {"first stopping option decides", {}, {"-x", "-?"}, "ERROR: unkown option -x\n", "", 1},
      {"options act wherever they stand", {}, {"a.jpg", "-q"}, "ERROR: unkown option -q\n", "", 1},
      {"lone dash", {}, {"-"}, "ERROR: unkown option -\n", "", 1},
      {"a long option the tool does not have", {}, {"--db-prune=x", "a.jpg"},
       "ERROR: unkown option --db-prune=x\n", "", 1},
      {"one thread", {}, {"missing.jpg", "--threads=1"}, "missing.jpg : file load error\n",
       "\tload          1 images.\n" + kLoadTimes + "\tsort: <t> sec.\n" + kOutputTimes +
           "\tnear|same     0 images.\n",
       0},
  };
  for (const Scenario& s : scenarios) runScenario(s);
}

// The tool's own options report their errors on standard error, one line,
// and end the run with status 1 before any file is read; standard output
// stays empty. (-C, -M, -j and -r take whatever follows them, as the
// one-letter options do, and have no error of their own; -0 reads @ lists,
// whose errors are the response files' own.) Messages of other parts of the
// tool are matched on their first words.
TEST(DriverEndToEnd, ErrorsOfTheToolsOwnOptionsGoToStandardError) {
  struct Case {
    // At least two arguments are needed, since the trace below reads args[0] and args[1].
    std::vector<std::string> args;
    std::string err;  // the whole of standard error starts with this
  };
  const std::string refNeedsValue =
      "--ref needs a value: --ref=NAME, --ref=PATTERN or --ref=@LIST.\n";
  // An entry ending in a newline fixes the whole first line; the three without one fix only its
  // beginning. No a.jpg is created, so reading it would show up on standard output, which must
  // stay empty.
  const std::vector<Case> cases = {
      {{"--threads=0", "a.jpg"}, "ERROR: bad thread count --threads=0 (1 to 1024)\n"},
      {{"a.jpg", "--threads=1025"}, "ERROR: bad thread count --threads=1025 (1 to 1024)\n"},
      {{"--threads", "a.jpg"}, "ERROR: bad thread count --threads (1 to 1024)\n"},
      {{"--keep=bogus", "a.jpg"}, "vesko: --keep: unknown rule \"bogus\""},
      {{"--keep", "a.jpg"}, "vesko: --keep: no rule given\n"},
      {{"--keep-near", "a.jpg"}, "vesko: --keep-near: needs --keep=RULES\n"},
      {{"--quarantine", "a.jpg"}, "vesko: --quarantine: needs --keep=RULES\n"},
      {{"--keep=oldest", "--quarantine=", "a.jpg"}, "vesko: --quarantine: the folder name is empty\n"},
      {{"--keep=oldest", "--quarantine", "-t", "a.jpg"},
       "vesko: --quarantine: cannot be given with -t\n"},
      {{"--quarantine-cmd", "a.jpg"}, "vesko: --quarantine-cmd: needs --keep=RULES\n"},
      {{"--ref=", "a.jpg"}, refNeedsValue},
      {{"--ref", "a.jpg"}, refNeedsValue},
      {{"--db=", "a.jpg"}, "ERROR: --db= needs a file name\n"},
      {{"--db", "a.jpg"}, "ERROR: --db= needs a file name\n"},
      {{"--db-prune", "a.jpg"}, "ERROR: --db-prune needs --db=FILE\n"},
      {{"--html=", "a.jpg"}, "ERROR: --html needs a folder: --html=DIR\n"},
      {{"--html", "a.jpg"}, "ERROR: --html needs a folder: --html=DIR\n"},
      {{"--html=taken", "a.jpg"}, "ERROR: --html: "},
      {{"-0", "@missing.txt"}, "Response-file "},
  };
  test::TempDir dir;
  // For the --html=taken case: a folder that already exists and holds a file of another kind.
  test::createDirectories(dir.file("taken"));
  test::writeFile(dir.file("taken/notes.txt"), std::string("not a report\n"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const auto r = runVesko(c.args, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // If standard error is shorter than the expected start, substr returns what there is, and the
    // comparison fails with the full text printed.
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << r.err;
  }
}

TEST(DriverEndToEnd, VerboseWithoutFiles) {
  runScenario({"verbose alone", {}, {"-v"}, "",
               "images loading...\n\tload          0 images.\n" + kLoadTimes +
                   "sorting...\nno file\n\tnear|same     0 images.\n",
               0});
  // With no file the summed timers stay exactly zero.
  test::TempDir dir;
  // A second run is needed because runScenario masks the figures and does not hand back the
  // result; here the digits themselves are checked, with their column padding.
  const auto r = runVesko({"-v"}, dir.path());
  EXPECT_NE(r.err.find("\tfileLoad:     0.0000 sec.\n\tjpeg-dec:     0.0000 sec.\n\tsort-ini:     0.0000 sec.\n"),
            std::string::npos)
      << r.err;
}

TEST(DriverEndToEnd, LoadingReportsEachFile) {
  // At this size a reduced decode would differ clearly from the header's 3000*1500, so the size
  // line shows which of the two is printed.
  const auto big = test::encodeJpeg(test::solid(3000, 1500, 30, 60, 90), 40);
  const auto grey = test::encodeJpeg(test::solidGrey(64, 48, 100));
  // Text under a name given on the command line: it gets neither a size line nor a load error, yet
  // it is counted among the 3 images.
  const std::string text = "just some notes\n";
  const Scenario scenarios[] = {
      {"size lines show the header size and the bitmap depth",
       {{"a.jpg", big}, {"g.jpg", grey}, {"notes.txt", {text.begin(), text.end()}}},
       {"-v", "a.jpg", "g.jpg", "notes.txt"},
       "",
       "images loading...\na.jpg 3000*1500 24bpp\ng.jpg 64*48 8bpp\n\tload          3 images.\n" +
           kLoadTimes + "sorting...\n\tsort: <t> sec.\noutputs...\n" + kOutputTimes +
           "\tnear|same     0 images.\n",
       0},
      {"a missing file is reported on standard output and the run goes on",
       {{"g.jpg", grey}},
       {"missing.jpg", "g.jpg"},
       "missing.jpg : file load error\n",
       "\tload          2 images.\n" + kLoadTimes + "\tsort: <t> sec.\n" + kOutputTimes +
           "\tnear|same     0 images.\n",
       0},
      {"a directory is not a file", {{"g.jpg", grey}}, {".", "g.jpg"}, ". : file load error\n",
       "\tload          2 images.\n" + kLoadTimes + "\tsort: <t> sec.\n" + kOutputTimes +
           "\tnear|same     0 images.\n",
       0},
  };
  for (const Scenario& s : scenarios) runScenario(s);
}

TEST(DriverEndToEnd, TruncatedJpegWarnsOnceAndTheRunGoesOn) {
  test::TempDir dir;
  test::writeFile(dir.file("t.jpg"), truncatedJpeg());
  const auto r = runVesko({"-v", "t.jpg"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  const std::string err = maskSeconds(r.err);
  // images loading..., one libjpeg warning, then the size line.
  const size_t first = err.find('\n');
  // Had no newline been found, first + 1 would wrap to 0 and this search would fail as well, so
  // the one ASSERT below covers both.
  const size_t second = err.find('\n', first + 1);
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(err.substr(0, first + 1), "images loading...\n");
  // The line is 19 characters long with its newline. Since it must follow the second newline
  // directly, exactly one warning line fits before it; the warning's own wording is not checked.
  EXPECT_EQ(err.substr(second + 1, 19), "t.jpg 120*90 24bpp\n") << err;
  EXPECT_NE(err.find("\tload          1 images.\n"), std::string::npos);
}

TEST(DriverEndToEnd, JpegLibjpegGivesUpOnIsALoadErrorAndTheRunGoesOn) {
  test::TempDir dir;
  // The same picture as c.jpg, so the two form a match. The bad file stands between them on the
  // command line, which shows that loading goes on after libjpeg gives up.
  test::writeFile(dir.file("a.jpg"), test::encodeJpeg(test::solid(64, 48, 1, 2, 3)));
  test::writeFile(dir.file("bad.jpg"), garbageAfterStartMarker());
  test::writeFile(dir.file("c.jpg"), test::encodeJpeg(test::solid(64, 48, 1, 2, 3)));
  const auto r = runVesko({"-v", "-a", "missing.jpg", "a.jpg", "bad.jpg", "c.jpg"}, dir.path());
  EXPECT_EQ(r.status, 0);
  // Both failed files are reported in order and listed with empty records,
  // the two alike pictures with them.
  EXPECT_EQ(r.out,
            "missing.jpg : file load error\nbad.jpg : file load error\n"
            "\"a.jpg\"\n\"c.jpg\"\n\"\"\n\"\"\n");
  // libjpeg's own lines at the file's turn: its first warning, then the
  // error it gave up with; then the run goes on to the end.
  EXPECT_EQ(maskSeconds(r.err),
            "images loading...\na.jpg 64*48 24bpp\n"
            "Corrupt JPEG data: 64 extraneous bytes before marker 0xd9\n"
            "JPEG datastream contains no image\n"
            "c.jpg 64*48 24bpp\n\tload          4 images.\n" +
                kLoadTimes + "sorting...\n\tsort: <t> sec.\noutputs...\n" + kOutputTimes +
                "\tnear|same     4 images.\n");
}

// Two files that cannot be loaded: each keeps its own copy or move line
// (no name, the size 0 x 0) or its own script comment; neither is taken for
// a file an earlier line named.
TEST(DriverEndToEnd, EveryLoadErrorKeepsItsOwnBatchLine) {
  struct Case {
    const char* option;
    std::string out;
  };
  // With -c and -m the errors are plain lines ahead of the batch lines. With -C and -M the same
  // errors become # comments, so that the shell does not run them as commands.
  const std::string errors = "missing.jpg : file load error\nbad.jpg : file load error\n";
  const std::string scriptHead =
      "#!/bin/sh\nset -e\nmkdir -p -- 'tmp'\n# missing.jpg : file load error\n"
      "# bad.jpg : file load error\n";
  // The two target names differ only in -01 and -02, so neither line would overwrite the other's
  // target; 0000x0000 is the empty size.
  const Case cases[] = {
      {"-c", errors + "copy\t\"\"\t\"tmp\\img0000101-01-0000x0000.jpg\"\n"
                      "copy\t\"\"\t\"tmp\\img0000101-02-0000x0000.jpg\"\n"},
      {"-m", errors + "move\t\"\"\t\"tmp\\img0000101-01-0000x0000.jpg\"\n"
                      "move\t\"\"\t\"tmp\\img0000101-02-0000x0000.jpg\"\n"},
      {"-C", scriptHead + "# no picture for tmp/img0000101-01-0000x0000.jpg\n"
                          "# no picture for tmp/img0000101-02-0000x0000.jpg\n"},
      {"-M", scriptHead + "# no picture for tmp/img0000101-01-0000x0000.jpg\n"
                          "# no picture for tmp/img0000101-02-0000x0000.jpg\n"},
  };
  test::TempDir dir;
  // Only bad.jpg is written, so the two failures differ in kind: one file cannot be opened, the
  // other cannot be decoded.
  test::writeFile(dir.file("bad.jpg"), garbageAfterStartMarker());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    const auto r = runVesko({c.option, "missing.jpg", "bad.jpg"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
  }
}

}  // namespace
}  // namespace vesko
