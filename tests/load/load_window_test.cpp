// The window of a threaded load: a file that takes long holds up only its
// own commit. The other workers go on loading the files behind it until the
// results waiting for their commit reach their limits, and the commits are
// those of a load on one thread.
//
// A worker is held inside the watch's `loading` call for the slow file until
// every other worker has no file left that it may start. While the slow file
// has not been committed no commit frees room, so a worker with nothing to
// start stays so: the counts seen at that moment are fixed by the rules, not
// by timing.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "load/ordered_loader.h"
#include "image/damaged_jpegs.h"
#include "support/test_support.h"

namespace vesko {
namespace {

constexpr int kFiles = 120;

// Small pictures of several sizes, with a missing file, a text file and a
// file libjpeg gives up on among them.
std::vector<std::string> writeFiles(const test::TempDir& dir) {
  std::vector<std::string> names;
  for (int i = 0; i < kFiles; ++i) {
    names.push_back(dir.file(std::string("w").append(std::to_string(1000 + i)).append(".jpg")));
    if (i == 29) continue;  // missing
    if (i == 41) {
      test::writeFile(names.back(), std::string("not a picture\n"));
    } else if (i == 77) {
      test::writeFile(names.back(), test::damagedJpegs()[0].bytes);
    } else {
      test::writeFile(names.back(), test::encodeJpeg(test::scene(16 + i % 23, 12 + i % 17,
                                                                 static_cast<uint32_t>(i))));
    }
  }
  return names;
}

// What a commit sees of one file.
std::string describe(const LoadedFile& f) {
  std::ostringstream s;
  s << f.path << (f.readOk ? " read" : " unread") << (f.fatal ? " fatal " : " ") << f.jpegWidth
    << "x" << f.jpegHeight << " " << f.fileSize << " [" << f.messages << "]";
  if (f.record)
    s << " " << f.record->decodedWidth << " " << f.record->meanY10 << " " << f.record->lumaMask;
  s << "\n";
  return s.str();
}

// Holds the worker that loads file `held` until every other worker is idle,
// and records what the workers did until then.
class HeldFile {
 public:
  HeldFile(size_t held, unsigned workers) : held_(held), workers_(workers) {
    watch_.loading = [this](size_t index, size_t) {
      if (index == held_) hold();
    };
    watch_.finished = [this](size_t index, size_t waitingFiles, uint64_t waitingBytes) {
      std::lock_guard lock(mutex_);
      if (index == held_) heldDone_ = true;
      if (!heldDone_) ++finishedBefore_;
      maxWaitingFiles_ = std::max(maxWaitingFiles_, waitingFiles);
      maxWaitingBytes_ = std::max(maxWaitingBytes_, waitingBytes);
    };
    watch_.idle = [this](size_t waitingFiles, uint64_t waitingBytes) {
      std::lock_guard lock(mutex_);
      idle_.insert(std::this_thread::get_id());
      lastIdleFiles_ = waitingFiles;
      lastIdleBytes_ = waitingBytes;
      changed_.notify_all();
    };
  }

  const LoadWatch* watch() const { return &watch_; }

  // Files other than the held one finished before it.
  size_t finishedBefore() const { return finishedBefore_; }
  size_t maxWaitingFiles() const { return maxWaitingFiles_; }
  uint64_t maxWaitingBytes() const { return maxWaitingBytes_; }
  // The waiting results when the last worker went idle and the held file
  // was let go.
  size_t filesAtRelease() const { return filesAtRelease_; }
  uint64_t bytesAtRelease() const { return bytesAtRelease_; }
  bool wasHeld() const { return wasHeld_; }

 private:
  void hold() {
    std::unique_lock lock(mutex_);
    const std::thread::id self = std::this_thread::get_id();
    changed_.wait(lock, [&] {
      size_t others = idle_.size();
      if (idle_.count(self)) --others;
      return others + 1 >= workers_;
    });
    wasHeld_ = true;
    filesAtRelease_ = lastIdleFiles_;
    bytesAtRelease_ = lastIdleBytes_;
  }

  const size_t held_;
  const unsigned workers_;
  LoadWatch watch_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::thread::id> idle_;
  bool heldDone_ = false;
  bool wasHeld_ = false;
  size_t finishedBefore_ = 0;
  size_t maxWaitingFiles_ = 0;
  uint64_t maxWaitingBytes_ = 0;
  size_t lastIdleFiles_ = 0;
  uint64_t lastIdleBytes_ = 0;
  size_t filesAtRelease_ = 0;
  uint64_t bytesAtRelease_ = 0;
};

struct Trace {
  std::string commits;
  uint64_t largestResult = 0;
  bool completed = false;
};

Trace load(const std::vector<const char*>& paths, unsigned workers, const LoadLimits& limits,
           const LoadWatch* watch, size_t stopAt) {
  Trace t;
  std::vector<uint8_t> buffer;
  size_t k = 0;
  t.completed = loadInOrder(
      paths, workers, true, buffer,
      [&](LoadedFile& f) {
        t.commits += describe(f);
        t.largestResult = std::max(t.largestResult, resultBytes(f));
        return k++ != stopAt;
      },
      limits, {}, watch);
  return t;
}

TEST(LoadWindow, ASlowFileHoldsUpOnlyItsOwnCommit) {
  test::TempDir dir;
  const std::vector<std::string> names = writeFiles(dir);
  std::vector<const char*> paths;
  for (const std::string& s : names) paths.push_back(s.c_str());
  const Trace serial = load(paths, 1, LoadLimits{}, nullptr, paths.size());
  ASSERT_TRUE(serial.completed);
  const uint64_t result = serial.largestResult;
  ASSERT_GT(result, sizeof(LoadedFile));

  enum class Bound { none, count, bytes };
  struct Case {
    unsigned workers;
    Bound bound;
    uint64_t limit;  // files, or results of the largest size
    size_t stopAt;   // the commit that ends the pass; paths.size(): none
  };
  const Case cases[] = {
      {4, Bound::none, 0, paths.size()},   {2, Bound::none, 0, paths.size()},
      {8, Bound::none, 0, paths.size()},   {4, Bound::count, 10, paths.size()},
      {3, Bound::count, 1, paths.size()},  {8, Bound::count, 37, paths.size()},
      {4, Bound::bytes, 12, paths.size()}, {8, Bound::bytes, 30, paths.size()},
      {2, Bound::bytes, 1, paths.size()},  {4, Bound::count, 10, 0},
      {4, Bound::bytes, 12, 0},            {8, Bound::none, 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.workers) + " workers, limit " + std::to_string(c.limit) +
                 (c.bound == Bound::count ? " files" : c.bound == Bound::bytes ? " results" : "") +
                 ", stop at " + std::to_string(c.stopAt));
    LoadLimits limits;
    if (c.bound == Bound::count) limits.resultCount = c.limit;
    if (c.bound == Bound::bytes) limits.resultBytes = c.limit * result;
    HeldFile held(0, c.workers);
    const Trace threaded = load(paths, c.workers, limits, held.watch(), c.stopAt);

    // The commits are those of one thread, up to where the pass stopped.
    const Trace expected = load(paths, 1, LoadLimits{}, nullptr, c.stopAt);
    EXPECT_EQ(threaded.commits, expected.commits);
    EXPECT_EQ(threaded.completed, c.stopAt == paths.size());
    ASSERT_TRUE(held.wasHeld());

    const size_t later = paths.size() - 1;  // files behind the slow one
    switch (c.bound) {
      case Bound::none:
        // Every later file is loaded while the first one is.
        EXPECT_EQ(held.finishedBefore(), later);
        EXPECT_EQ(held.filesAtRelease(), later);
        break;
      case Bound::count:
        // The files begun and not committed, the slow one included, reach
        // the limit and stay within it.
        EXPECT_EQ(held.finishedBefore(), c.limit - 1);
        EXPECT_EQ(held.filesAtRelease(), c.limit - 1);
        EXPECT_LE(held.maxWaitingFiles(), c.limit);
        break;
      case Bound::bytes:
        // The workers stop once the waiting results reach the limit; only
        // the files they already had and the slow one take them beyond it.
        EXPECT_LT(held.finishedBefore(), later);
        EXPECT_GE(held.bytesAtRelease(), limits.resultBytes);
        EXPECT_LT(held.maxWaitingBytes(), limits.resultBytes + (c.workers + 1) * result);
        break;
    }
  }
}

// The order in which files of the given sizes begin: orderOf[i] is the
// place of file i. The files hold text (no picture), so loading is cheap.
std::vector<size_t> beginOrder(const std::vector<size_t>& sizes, unsigned workers) {
  test::TempDir dir;
  std::vector<std::string> names;
  for (size_t i = 0; i < sizes.size(); ++i) {
    names.push_back(dir.file(std::string("s").append(std::to_string(i)).append(".txt")));
    test::writeFile(names.back(), std::string(sizes[i], 'x'));
  }
  std::vector<const char*> paths;
  for (const std::string& s : names) paths.push_back(s.c_str());
  std::mutex mutex;
  std::vector<size_t> orderOf(sizes.size(), sizes.size());
  LoadWatch watch;
  watch.loading = [&](size_t index, size_t order) {
    std::lock_guard lock(mutex);
    orderOf[index] = order;
  };
  const Trace t = load(paths, workers, LoadLimits{}, &watch, paths.size());
  EXPECT_TRUE(t.completed);
  return orderOf;
}

TEST(LoadWindow, LargeFilesBeginAheadOfTheirTurn) {
  struct Case {
    const char* name;
    size_t files;
    std::vector<std::pair<size_t, size_t>> large;  // index, size; the others have 1000 bytes
    unsigned workers;
    std::vector<size_t> places;  // where each large file begins, when within reach
    size_t reach;                // or: how far ahead of its turn it may begin at most
  };
  const Case cases[] = {
      {"one size", 200, {}, 4, {}, 0},
      {"one size, more workers", 200, {}, 8, {}, 0},
      {"a large file last", 200, {{199, 200000}}, 4, {0}, 0},
      {"the larger of two first", 200, {{150, 100000}, {190, 300000}}, 4, {1, 0}, 0},
      {"a large file far on", 3000, {{2500, 10000000}}, 4, {}, 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<size_t> sizes(c.files, 1000);
    for (const auto& [index, size] : c.large) sizes[index] = size;
    const std::vector<size_t> orderOf = beginOrder(sizes, c.workers);
    // Every file begins once, and files of the same size in command-line
    // order.
    std::vector<size_t> byPlace(c.files, c.files);
    for (size_t i = 0; i < c.files; ++i) {
      ASSERT_LT(orderOf[i], c.files) << i;
      byPlace[orderOf[i]] = i;
    }
    std::vector<size_t> small;
    for (size_t i : byPlace)
      if (sizes[i] == 1000) small.push_back(i);
    EXPECT_TRUE(std::is_sorted(small.begin(), small.end()));
    EXPECT_EQ(small.size(), c.files - c.large.size());
    for (size_t k = 0; k < c.places.size(); ++k)
      EXPECT_EQ(orderOf[c.large[k].first], c.places[k]) << c.large[k].first;
    if (c.reach > 0) {
      // Well ahead of its turn, but no further than the reach.
      const size_t index = c.large[0].first;
      EXPECT_GE(orderOf[index], index - c.reach);
      EXPECT_LE(orderOf[index], index - c.reach * 9 / 10);
    }
  }
}

}  // namespace
}  // namespace vesko
