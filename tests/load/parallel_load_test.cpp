// The threaded run against the one-thread run: same standard output, same
// standard error apart from the seconds figures, same exit status, whatever
// the mix of good, damaged, missing and non-JPEG files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "load/ordered_loader.h"
#include "load/run_with_limits.h"
#include "image/damaged_jpegs.h"
#include "support/test_support.h"

namespace vesko {
namespace {

// The worker counts that each comparison with the one-thread run goes through. The 0 is handed on
// unchanged and has to give the same output as the explicit counts. Most tests here build a
// temporary directory, take one run with a single worker as the reference, and repeat it with
// these counts; the last ones call the loader directly to check its buffer and what it reserves.
const unsigned kThreadedWorkers[] = {2, 8, 0};

// `serial` has to come from the same `args` with one worker. The caller makes that run once and
// can check it first, so that two equally broken runs don't pass as equal. EXPECT lets the
// remaining worker counts run after a mismatch.
void expectSameAsOneThread(const std::vector<std::string>& args, const RunOutcome& serial) {
  for (unsigned workers : kThreadedWorkers) {
    SCOPED_TRACE("workers " + std::to_string(workers));
    const RunOutcome threaded = runWithLimits(args, workers);
    EXPECT_EQ(threaded.status, serial.status);
    EXPECT_EQ(threaded.out, serial.out);
    EXPECT_EQ(threaded.err, serial.err);
  }
}

// Paths as the run prints them: the argument expansion turns '/' into '\'.
std::string shown(const std::string& path) {
  std::string s = path;
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

// Offset of the first entropy-coded byte (after the first SOS segment).
size_t scanDataStart(const std::vector<uint8_t>& jpeg) {
  // Starts at 2 to step over the start-of-image marker. The two bytes after FF DA are a big-endian
  // length that counts itself but not the marker: with the marker at 600 and a length of 12, the
  // data begins at 600 + 2 + 12 = 614. Without such a marker the result is the file's size.
  for (size_t i = 2; i + 3 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) return i + 2 + (size_t{jpeg[i + 2]} << 8) + jpeg[i + 3];
  return jpeg.size();
}

// Overwrites a few entropy-coded bytes without creating a marker: the file
// stays decodable and libjpeg warns about it.
std::vector<uint8_t> corrupted(std::vector<uint8_t> jpeg, std::mt19937& rng) {
  const size_t start = scanDataStart(jpeg);
  // Keeps the modulus below from reaching zero or wrapping around, as the sizes are unsigned.
  if (start + 4 >= jpeg.size()) return jpeg;
  for (int k = 0; k < 6; ++k) {
    // Spares the first coded byte and the last two bytes of the file, where the end marker stands.
    // With 1000 bytes and a start of 600, p runs from 601 to 997.
    const size_t p = start + 1 + rng() % (jpeg.size() - start - 3);
    // A byte after 0xFF decides whether the pair is a marker, and 0xFF itself would begin one, so
    // both are left alone. The modulus 255 gives 0 to 254, never a new 0xFF. Skipped positions are
    // not drawn again, so fewer than six bytes may change.
    if (jpeg[p - 1] != 0xFF && jpeg[p] != 0xFF) jpeg[p] = static_cast<uint8_t>(rng() % 255);
  }
  return jpeg;
}

// "p7.jpg" for ("p", 7).
std::string numbered(const char* stem, int i) {
  std::string name = stem;
  name += std::to_string(i);
  name += ".jpg";
  return name;
}

// The braces pick the vector's range constructor here, as iterators don't convert to bytes. No
// terminating zero is added.
std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// A randomized command line over one directory: new pictures, recompressed,
// resized and cropped copies of earlier ones (so that groups form), grey
// pictures, damaged JPEGs (some that libjpeg gives up on), text, empty and
// missing files, repeated names.
std::vector<std::string> randomFileSet(uint32_t seed, const test::TempDir& dir, int count) {
  // Every choice draws from this one generator, so a seed can be replayed, and adding or removing
  // a draw changes all the files after it.
  std::mt19937 rng(seed);
  const std::vector<test::DamagedJpeg> damaged = test::damagedJpegs();
  std::vector<test::Bitmap> bases;
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) {
    const std::string path = dir.file(numbered("f", i));
    // The first file is always a new picture. The branches below take a remainder by
    // `bases.size()` or `paths.size()`, which would divide by zero if either were still empty.
    const unsigned kind = bases.empty() ? 0 : rng() % 100;
    std::vector<uint8_t> bytes;
    bool write = true;
    // The thresholds are cumulative percentages: 35 new pictures, 25 variants of earlier ones, 5
    // grey, 7 cut, 7 corrupted, 3 from the damaged list, 2 text, 5 missing, 3 empty, 3 of a few
    // bytes, and 5 repeated names.
    if (kind < 35) {
      const bool large = rng() % 10 == 0;  // decoded at a reduced scale
      const int w = large ? 520 + static_cast<int>(rng() % 600) : 24 + static_cast<int>(rng() % 150);
      const int h = large ? 512 + static_cast<int>(rng() % 100) : 24 + static_cast<int>(rng() % 150);
      bases.push_back(test::scene(w, h, rng()));
      bytes = test::encodeJpeg(bases.back(), 50 + static_cast<int>(rng() % 46));
    } else if (kind < 60) {
      const test::Bitmap& base = bases[rng() % bases.size()];
      switch (rng() % 3) {
        case 0:
          bytes = test::encodeJpeg(base, 40 + static_cast<int>(rng() % 50));
          break;
        case 1:
          bytes = test::encodeJpeg(test::resized(base, base.width * 3 / 4 + 1, base.height * 3 / 4 + 1));
          break;
        default:
          // Trims a twentieth from each side: a width of 100 gives an offset of 5 and 90 columns
          // kept.
          bytes = test::encodeJpeg(test::cropped(base, base.width / 20, base.height / 20,
                                                 base.width - base.width / 10, base.height - base.height / 10));
      }
    } else if (kind < 65) {
      bytes = test::encodeJpeg(test::solidGrey(16 + static_cast<int>(rng() % 80), 16 + static_cast<int>(rng() % 80),
                                               static_cast<uint8_t>(rng())));
    } else if (kind < 72) {
      // Cut inside the compressed data: libjpeg warns and fills the rest.
      bytes = test::encodeJpeg(bases[rng() % bases.size()]);
      const size_t start = scanDataStart(bytes);
      // Keeps the headers, one coded byte and at most 89 percent of the rest. With 1000 bytes, a
      // start of 600 and a draw of 50, 600 + 1 + 200 = 801 bytes remain.
      bytes.resize(start + 1 + (bytes.size() - start) * (rng() % 90) / 100);
    } else if (kind < 79) {
      bytes = corrupted(test::encodeJpeg(bases[rng() % bases.size()]), rng);
    } else if (kind < 82) {
      bytes = damaged[rng() % damaged.size()].bytes;
    } else if (kind < 84) {
      bytes = bytesOf("notes, not a picture " + std::to_string(rng()) + "\n");
    } else if (kind < 89) {
      // The path still goes on the command line below, so the run meets a name with no file behind
      // it.
      write = false;  // missing
    } else if (kind < 92) {
      // Unlike the missing file, this one exists and can be opened, but has no bytes.
      bytes = {};
    } else if (kind < 95) {
      // Neither form begins with the FF D8 that opens a JPEG.
      bytes = rng() % 2 ? std::vector<uint8_t>{0xFF} : std::vector<uint8_t>{0xFF, 0xD9, 1, 2, 3};
    } else {
      // Adds an earlier name in place of this one, which may itself be a missing or damaged file.
      // The list still grows by one, so it ends with exactly `count` entries.
      paths.push_back(paths[rng() % paths.size()]);  // the same file twice
      continue;
    }
    if (write) test::writeFile(path, bytes);
    paths.push_back(path);
  }
  return paths;
}

TEST(ParallelLoad, RandomizedSetsMatchTheOneThreadRun) {
  const std::vector<std::vector<std::string>> optionSets = {
      {"-v", "-a"}, {"-v"}, {"-s", "-cdup\\"}, {"-a", "-m", "-i"}, {"-c", "-v"}};
  // The seed also picks the options: seed 1 takes the first set.
  for (uint32_t seed = 1; seed <= optionSets.size(); ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    test::TempDir dir;
    std::vector<std::string> args = optionSets[seed - 1];
    const std::vector<std::string> files = randomFileSet(seed, dir, 70);
    args.insert(args.end(), files.begin(), files.end());
    const RunOutcome serial = runWithLimits(args, 1);
    // The set does what it is meant to: the run completes, files fail to
    // load, damaged files warn, and something is listed.
    ASSERT_EQ(serial.status, 0) << serial.err;
    EXPECT_NE(serial.out.find(" : file load error\n"), std::string::npos);
    EXPECT_NE(serial.err.find("Corrupt JPEG data"), std::string::npos);
    // The figure counts arguments, not pictures: missing, damaged and repeated files are among the
    // 70.
    EXPECT_NE(serial.err.find("\tload         70 images.\n"), std::string::npos) << serial.err;
    EXPECT_NE(serial.out.find('"'), std::string::npos) << serial.out;
    expectSameAsOneThread(args, serial);
  }
}

TEST(ParallelLoad, FilesLibjpegGivesUpOnArePassedOverLikeUnreadableOnes) {
  // Each kind of damaged file between good ones, with a second damaged file
  // and missing files around it: each fails to load at its turn, libjpeg's
  // lines stand where the file's lines would, and every file is listed.
  constexpr int kFiles = 60;
  // Neither 37 nor 42 leaves 3 when divided by 7, so no damaged file takes the place of a missing
  // one. File 38 does, so a missing file comes directly after the first damaged one.
  constexpr int kDamagedAt = 37;
  constexpr int kAlsoDamagedAt = kDamagedAt + 5;
  const std::vector<test::DamagedJpeg> kinds = test::damagedJpegs();
  for (const test::DamagedJpeg& kind : kinds) {
    SCOPED_TRACE(kind.name);
    test::TempDir dir;
    std::vector<std::string> args = {"-v", "-a"};
    std::string expectedOut, expectedErr = "images loading...\n";
    // A multiset, because the nine missing and two damaged files all list as the same empty pair
    // of quotes, and the number of those lines has to match as well.
    std::multiset<std::string> expectedListing;
    for (int i = 0; i < kFiles; ++i) {
      const std::string path = dir.file(numbered("p", i));
      args.push_back(path);
      if (i == kDamagedAt || i == kAlsoDamagedAt) {
        // The second damaged file is the first kind in every round, so in the first round both are
        // alike.
        const test::DamagedJpeg& d = i == kDamagedAt ? kind : kinds[0];
        test::writeFile(path, d.bytes);
        // Only libjpeg's lines go to standard error for this file, with no size line. A missing
        // file adds nothing there.
        expectedErr += d.messages;
        expectedOut += shown(path) + " : file load error\n";
        expectedListing.insert("\"\"");  // the record of a file without a picture
      } else if (i % 7 == 3) {
        expectedOut += shown(path) + " : file load error\n";  // missing
        expectedListing.insert("\"\"");
      } else {
        // The width differs for every file, so a size line printed for the wrong file shows up.
        const int w = 40 + i, h = 30 + (i % 11);
        test::writeFile(path, test::encodeJpeg(test::scene(w, h, static_cast<uint32_t>(i))));
        expectedErr += shown(path) + " " + std::to_string(w) + "*" + std::to_string(h) + " 24bpp\n";
        expectedListing.insert(std::string(1, '"').append(shown(path)).append(1, '"'));
      }
    }
    // The seconds figures are expected as the fixed text <t>, which is what lets whole outputs be
    // compared. The 60 includes the files that failed.
    expectedErr += "\tload         60 images.\n\tfileLoad: <t> sec.\n\tjpeg-dec: <t> sec.\n"
                   "\tsort-ini: <t> sec.\nsorting...\n";
    const RunOutcome serial = runWithLimits(args, 1);
    EXPECT_EQ(serial.status, 0);
    // ASSERT, because the `substr` below throws if the output is shorter than the expected part.
    ASSERT_EQ(serial.out.substr(0, expectedOut.size()), expectedOut);
    const std::vector<std::string> listed = test::linesOf(serial.out.substr(expectedOut.size()));
    // Compared without regard to order, since the listing comes after sorting. That its order
    // doesn't depend on the workers is checked by the comparison at the end of the loop.
    EXPECT_EQ(std::multiset<std::string>(listed.begin(), listed.end()), expectedListing);
    EXPECT_EQ(serial.err.substr(0, expectedErr.size()), expectedErr) << serial.err;
    EXPECT_NE(serial.err.find("\tTOTAL: <t> sec.\n"), std::string::npos) << serial.err;
    expectSameAsOneThread(args, serial);
  }
}

TEST(ParallelLoad, WarningsAndSizeLinesKeepCommandLineOrder) {
  test::TempDir dir;
  const std::string a = dir.file("a.jpg"), t = dir.file("t.jpg"), w = dir.file("w.jpg");
  const std::string g = dir.file("g.jpg"), n = dir.file("n.txt"), big = dir.file("big.jpg");
  const std::vector<uint8_t> scene = test::encodeJpeg(test::scene(200, 150, 3));
  test::writeFile(a, scene);
  std::vector<uint8_t> truncated = scene;
  truncated.resize(truncated.size() / 2);
  test::writeFile(t, truncated);
  // Two faults in one file: stray bytes before a marker, then truncation.
  // Only the first warning is printed.
  std::vector<uint8_t> twoFaults = test::encodeJpeg(test::scene(90, 70, 4));
  for (size_t i = 2; i + 1 < twoFaults.size(); ++i)
    if (twoFaults[i] == 0xFF && twoFaults[i + 1] == 0xC4) {
      // The inserted bytes hold no 0xFF, so they can't be taken for a marker. The loop has to end
      // here: the insertion moves the marker five places on, where the search would find it again
      // and insert without end.
      twoFaults.insert(twoFaults.begin() + static_cast<std::ptrdiff_t>(i), {1, 2, 3, 4, 5});
      break;
    }
  // Cut after the insertion, so that the stray bytes near the front are met before the missing
  // end.
  twoFaults.resize(twoFaults.size() * 2 / 3);
  test::writeFile(w, twoFaults);
  test::writeFile(g, test::encodeJpeg(test::solidGrey(64, 48, 100)));
  test::writeFile(n, std::string("plain text\n"));
  test::writeFile(big, test::encodeJpeg(test::scene(2100, 600, 5), 30));

  // The largest picture comes first, so with several workers the small files behind it can be done
  // earlier, yet its line must still lead. `a` appears twice and is expected to be loaded and
  // reported both times.
  const std::vector<std::string> args = {"-v", big, a, t, dir.file("missing.jpg"), w, g, n, a};
  const std::string expectedOut = shown(dir.file("missing.jpg")) + " : file load error\n";
  // The missing file and the text file leave no line here, but both count among the 8 images.
  const std::string expectedErr =
      "images loading...\n" + shown(big) + " 2100*600 24bpp\n" + shown(a) + " 200*150 24bpp\n" +
      "Corrupt JPEG data: premature end of data segment\n" + shown(t) + " 200*150 24bpp\n" +
      "Corrupt JPEG data: 5 extraneous bytes before marker 0xc4\n" + shown(w) + " 90*70 24bpp\n" +
      shown(g) + " 64*48 8bpp\n" + shown(a) + " 200*150 24bpp\n" + "\tload          8 images.\n" +
      "\tfileLoad: <t> sec.\n\tjpeg-dec: <t> sec.\n\tsort-ini: <t> sec.\n";
  for (unsigned workers : {1u, 2u, 8u, 0u}) {
    SCOPED_TRACE("workers " + std::to_string(workers));
    const RunOutcome o = runWithLimits(args, workers);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out.substr(0, expectedOut.size()), expectedOut);
    EXPECT_EQ(o.err.substr(0, expectedErr.size()), expectedErr) << o.err;
    EXPECT_EQ(o.err.substr(expectedErr.size(), 11), "sorting...\n");
  }
}

TEST(ParallelLoad, CommitsFollowThePathOrderAndStopWhenAsked) {
  test::TempDir dir;
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) {
    names.push_back(dir.file(numbered("c", i)));
    // Files 2, 7, 12 and so on are missing. The callback below works out the same rule from its
    // own call count.
    if (i % 5 != 2) test::writeFile(names.back(), test::encodeJpeg(test::scene(30 + i, 20 + i, i)));
  }
  std::vector<const char*> paths;
  // Taken only once `names` is complete, since a growing vector may move its strings and leave
  // these pointers dangling.
  for (const std::string& s : names) paths.push_back(s.c_str());

  for (unsigned workers : {1u, 2u, 8u, 0u}) {
    SCOPED_TRACE("workers " + std::to_string(workers));
    // Stops at the first file, at a missing one (17 leaves 2 when divided by 5), and not at all:
    // the last index is 39, so 40 is never met.
    for (size_t stopAt : {size_t{0}, size_t{17}, paths.size()}) {
      std::vector<const char*> seen;
      std::vector<uint8_t> buffer;
      const bool completed = loadInOrder(paths, workers, true, buffer, [&](LoadedFile& f) {
        seen.push_back(f.path);
        const size_t i = seen.size() - 1;
        EXPECT_EQ(f.readOk, i % 5 != 2) << i;
        EXPECT_EQ(f.hasImage, i % 5 != 2) << i;
        if (f.hasImage) {
          // The width identifies the file, so a result committed at another file's turn would be
          // noticed.
          EXPECT_EQ(f.jpegWidth, static_cast<int32_t>(30 + i));
          EXPECT_TRUE(f.record);
          EXPECT_EQ(f.record->jpegWidth, 30 + i);
        }
        return i != stopAt;
      });
      EXPECT_EQ(completed, stopAt == paths.size());
      // The call that returns false counts too: stopping at 17 makes 18 calls.
      const size_t expectedCalls = stopAt == paths.size() ? paths.size() : stopAt + 1;
      // Compares pointers, not text: `path` must be the very pointer that was passed in.
      EXPECT_EQ(seen, std::vector<const char*>(paths.begin(), paths.begin() + static_cast<std::ptrdiff_t>(expectedCalls)));
    }
  }
}

TEST(ParallelLoad, LoadBufferIsReusedAndNeverShrinks) {
  test::TempDir dir;
  const std::vector<uint8_t> large = test::encodeJpeg(test::scene(300, 200, 1));
  const std::vector<uint8_t> small = test::encodeJpeg(test::scene(40, 30, 2));
  test::writeFile(dir.file("large.jpg"), large);
  test::writeFile(dir.file("small.jpg"), small);
  std::vector<uint8_t> buffer;
  LoadedFile file;
  // The large file goes first so that the later loads fit the storage it leaves. `file` is reused
  // as well, so values left from the previous load would show in the checks.
  loadFile(dir.file("large.jpg").c_str(), buffer, true, file);
  EXPECT_EQ(file.fileSize, large.size());
  const size_t capacity = buffer.capacity();
  loadFile(dir.file("small.jpg").c_str(), buffer, true, file);
  EXPECT_EQ(file.fileSize, small.size());
  EXPECT_EQ(buffer.size(), small.size());
  EXPECT_EQ(buffer.capacity(), capacity);
  ASSERT_TRUE(file.record);
  EXPECT_EQ(file.record->fileSize, small.size());
  // A failed read leaves an empty buffer with its storage kept.
  loadFile(dir.file("missing.jpg").c_str(), buffer, true, file);
  EXPECT_FALSE(file.readOk);
  EXPECT_TRUE(buffer.empty());
  EXPECT_EQ(buffer.capacity(), capacity);
  ASSERT_TRUE(file.record);  // an empty record still enters the list
  EXPECT_EQ(file.record->path, "");
}

TEST(ParallelLoad, SmallMemoryBudgetsGiveTheOneThreadRun) {
  // Budgets far below one file's needs: most reservations wait for older
  // files, the oldest always goes ahead, and every large buffer is freed.
  const LoadLimits tight[] = {{1, 0}, {100 * 1000, 8 * 1000}, {2 * 1000 * 1000, 20 * 1000}};
  const std::vector<std::vector<std::string>> optionSets = {{"-v", "-a"}, {"-a", "-i", "-v"}};
  // Seeds from 11 on give other file sets than the randomized test above, which uses 1 to 5.
  for (uint32_t seed = 11; seed < 11 + optionSets.size(); ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    test::TempDir dir;
    std::vector<std::string> args = optionSets[seed - 11];
    const std::vector<std::string> files = randomFileSet(seed, dir, 60);
    args.insert(args.end(), files.begin(), files.end());
    // One run under the default limits is the reference for all nine pairs of limit and worker
    // count.
    const RunOutcome serial = runWithLimits(args, 1);
    ASSERT_EQ(serial.status, 0) << serial.err;
    for (const LoadLimits& limits : tight)
      for (unsigned workers : kThreadedWorkers) {
        SCOPED_TRACE("budget " + std::to_string(limits.budget) + ", workers " + std::to_string(workers));
        const RunOutcome threaded = runWithLimits(args, workers, limits);
        EXPECT_EQ(threaded.status, serial.status);
        EXPECT_EQ(threaded.out, serial.out);
        EXPECT_EQ(threaded.err, serial.err);
      }
  }
}

TEST(ParallelLoad, DamagedFilesUnderASmallBudgetGiveTheOneThreadRun) {
  // Workers wait at the gate while files libjpeg gives up on (one with more
  // scans than allowed, after its coefficient buffer was reserved) fail and
  // give back what they reserved; the output is the one-thread output.
  const std::vector<test::DamagedJpeg> kinds = test::damagedJpegs();
  test::TempDir dir;
  std::vector<std::string> args = {"-v"};
  std::string expectedLoadErrors;
  for (int i = 0; i < 40; ++i) {
    const std::string path = dir.file(numbered("q", i));
    // Puts the kinds at 13, 16, 19 and so on, with two good files between them; file 19 gets
    // `kinds[2]`. The lower bound comes first because 10 - 13 also divides by 3 and would give a
    // huge index. Forty files have room for nine kinds; a tenth would never be written.
    if (i >= 13 && i < 13 + static_cast<int>(kinds.size()) * 3 && (i - 13) % 3 == 0) {
      test::writeFile(path, kinds[static_cast<size_t>(i - 13) / 3].bytes);
      expectedLoadErrors += shown(path) + " : file load error\n";
    } else {
      test::writeFile(path, test::encodeJpeg(test::scene(60 + i, 50, static_cast<uint32_t>(i))));
    }
    args.push_back(path);
  }
  const RunOutcome serial = runWithLimits(args, 1);
  ASSERT_EQ(serial.status, 0);
  EXPECT_EQ(serial.out.substr(0, expectedLoadErrors.size()), expectedLoadErrors);
  for (unsigned workers : kThreadedWorkers) {
    SCOPED_TRACE("workers " + std::to_string(workers));
    const RunOutcome threaded = runWithLimits(args, workers, LoadLimits{1, 0});
    EXPECT_EQ(threaded.status, 0);
    EXPECT_EQ(threaded.out, serial.out);
    EXPECT_EQ(threaded.err, serial.err);
  }
}

TEST(ParallelLoad, WithAGateLargeBuffersAreFreedAndEverythingIsReleased) {
  test::TempDir dir;
  const std::vector<uint8_t> large = test::encodeJpeg(test::scene(300, 200, 1));
  const std::vector<uint8_t> small = test::encodeJpeg(test::scene(40, 30, 2));
  test::writeFile(dir.file("large.jpg"), large);
  test::writeFile(dir.file("small.jpg"), small);
  // Lies between the two file sizes, so that the small file fits in what a worker may keep and the
  // large one doesn't.
  const uint64_t keep = small.size() + 100;
  ASSERT_GT(large.size(), keep);
  struct Step {
    const char* name;
    size_t fileBytes;
    uint64_t bitmapBytes;
    bool bufferKept;
  };
  const Step steps[] = {{"small.jpg", small.size(), 40 * 30 * 3, true},
                        {"large.jpg", large.size(), 300 * 200 * 3, false},
                        {"small.jpg", small.size(), 40 * 30 * 3, true},
                        {"missing.jpg", 0, 0, true}};
  // Shared by all steps, so the second small file starts from the buffer that the large one gave
  // up.
  std::vector<uint8_t> buffer;
  size_t index = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // A new gate for each step, so that the peak belongs to one file. Its budget of 1 is below
    // what either picture needs, and the load must still go through.
    LoadGate gate(1, keep);
    gate.begin(index);
    LoadTicket ticket;
    ticket.gate = &gate;
    ticket.index = index++;
    LoadedFile file;
    loadFile(dir.file(step.name).c_str(), buffer, true, file, &ticket);
    // Uses the ticket's index, as `index` has already moved on to the next step.
    gate.end(ticket.index);
    EXPECT_EQ(file.fileSize, step.fileBytes);
    EXPECT_EQ(file.hasImage, step.bitmapBytes > 0);
    // The file's bytes are reserved only beyond what the worker keeps.
    const uint64_t reservedFile = step.fileBytes > keep ? step.fileBytes : 0;
    // A sum, because the file's bytes and the bitmap are held at the same time. The small picture
    // reserves only 40 * 30 * 3 = 3600 bytes, the large one its file size plus 180000, and the
    // missing file nothing.
    EXPECT_EQ(gate.peakInUse(), reservedFile + step.bitmapBytes);
    EXPECT_EQ(gate.inUse(), 0u);
    EXPECT_EQ(ticket.held, 0u);
    if (step.bufferKept)
      EXPECT_LE(buffer.capacity(), keep);
    else
      EXPECT_EQ(buffer.capacity(), 0u);
    ASSERT_TRUE(file.record);
    EXPECT_EQ(file.record->fileSize, step.fileBytes);
  }
}

}  // namespace
}  // namespace vesko
