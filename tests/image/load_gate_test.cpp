// The load memory gate: who waits, who goes ahead, what each file reserves,
// and the bound on the bytes in use: at most the budget, or what the oldest
// file loading holds alone when that is more. Budgets are a few bytes, or a
// few megabytes for the files whose headers claim large pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <list>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "load/ordered_loader.h"
#include "load/run_with_limits.h"
#include "image/jpeg_loader.h"
#include "image/load_gate.h"
#include "support/test_support.h"

namespace vesko {
namespace {

// Reserves on a thread of its own; `done` tells whether it got through.
struct Reserver {
  const size_t file;
  const uint64_t bytes;
  std::atomic<bool> done{false};
  std::thread thread;
  Reserver(LoadGate& gate, size_t file, uint64_t bytes, bool moreToFollow)
      : file(file), bytes(bytes), thread([this, &gate, moreToFollow] {
          gate.acquire(this->file, this->bytes, moreToFollow);
          done = true;
        }) {}
  ~Reserver() {
    if (thread.joinable()) thread.join();
  }
};

// Waits until the gate shows these figures. Reservations that a step lets
// through finish on their own threads, so the step's effect shows a moment
// later; a gate that never shows them fails the test instead of hanging it.
bool settles(const LoadGate& gate, uint64_t inUse, size_t waiting) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    if (gate.inUse() == inUse && gate.waiting() == waiting) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
}

enum class Op { kReserve, kReserveBuffer, kRelease, kEnd };
struct Action {
  Op op;
  size_t file;
  uint64_t bytes;
};
Action reserve(size_t file, uint64_t bytes) { return {Op::kReserve, file, bytes}; }
// A file buffer: the file reserves its bitmap after it.
Action buffer(size_t file, uint64_t bytes) { return {Op::kReserveBuffer, file, bytes}; }
Action release(size_t file, uint64_t bytes) { return {Op::kRelease, file, bytes}; }
Action end(size_t file) { return {Op::kEnd, file, 0}; }

// One step and the gate's figures once it has taken effect.
struct Step {
  Action action;
  uint64_t inUse;
  size_t waiting;
};

// Files 0 .. files-1 begin in order, then the steps run one after another:
// reservations on threads of their own (they may wait), the rest on the
// test's thread.
struct Schedule {
  const char* name;
  uint64_t budget;
  size_t files;
  std::vector<Step> steps;
  uint64_t peak;
};

void run(const Schedule& s) {
  LoadGate gate(s.budget, 0);
  for (size_t f = 0; f < s.files; ++f) gate.begin(f);
  std::list<Reserver> reservers;
  bool settled = true;
  for (size_t i = 0; i < s.steps.size() && settled; ++i) {
    const Step& step = s.steps[i];
    const Action& a = step.action;
    switch (a.op) {
      case Op::kReserve:
      case Op::kReserveBuffer:
        reservers.emplace_back(gate, a.file, a.bytes, a.op == Op::kReserveBuffer);
        break;
      case Op::kRelease:
        gate.release(a.file, a.bytes);
        break;
      case Op::kEnd:
        gate.end(a.file);
        break;
    }
    settled = settles(gate, step.inUse, step.waiting);
    EXPECT_TRUE(settled) << "after step " << i << ": " << gate.inUse() << " bytes in use, "
                         << gate.waiting() << " waiting; expected " << step.inUse << " and "
                         << step.waiting;
  }
  EXPECT_EQ(gate.peakInUse(), s.peak);
  if (settled) {
    EXPECT_EQ(gate.inUse(), 0u);  // every schedule gives everything back
    EXPECT_EQ(gate.waiting(), 0u);
    return;
  }
  // A failed schedule may leave reservations waiting: with every file ended
  // and everything given back they all get through, so the threads end.
  for (size_t f = 0; f < s.files; ++f) gate.end(f);
  std::vector<bool> given(reservers.size(), false);
  for (bool all = false; !all;) {
    all = true;
    size_t k = 0;
    for (Reserver& r : reservers) {
      if (r.done && !given[k]) {
        gate.release(r.file, r.bytes);
        given[k] = true;
      }
      all = all && r.done;
      ++k;
    }
    std::this_thread::yield();
  }
}

TEST(LoadGate, SchedulesKeepTheBytesInUseWithinTheBound) {
  const Schedule schedules[] = {
      {"a younger file woken first takes what was freed: the oldest then waits for it",
       100,
       4,
       {{reserve(0, 100), 100, 0},
        {reserve(2, 60), 100, 1},
        {reserve(1, 80), 100, 2},
        {release(0, 60), 100, 1},  // both wake, only file 2 fits
        {release(0, 40), 60, 1},
        {end(0), 60, 1},  // file 1 is the oldest now, and 60 + 80 do not fit
        // It would fit, but the oldest waits; had file 1 gone ahead, file 3
        // would find the budget spent.
        {reserve(3, 40), 60, 2},
        {release(2, 60), 80, 1},
        {end(2), 80, 1},
        {release(1, 80), 40, 0},
        {end(1), 40, 0},
        {release(3, 40), 0, 0},
        {end(3), 0, 0}},
       100},
      {"the oldest beyond the budget waits until it is alone, the others wait for it",
       100,
       3,
       {{reserve(1, 30), 30, 0},
        {reserve(0, 500), 30, 1},
        {reserve(2, 10), 30, 2},  // it would fit, but the oldest waits
        {release(1, 30), 500, 1},
        {end(1), 500, 1},
        {release(0, 500), 10, 0},
        {end(0), 10, 0},
        {release(2, 10), 0, 0},
        {end(2), 0, 0}},
       500},
      {"within the budget files go ahead in any order; beyond it they wait",
       100,
       4,
       {{reserve(1, 50), 50, 0},
        {reserve(0, 30), 80, 0},
        {reserve(2, 30), 80, 1},
        {reserve(3, 20), 100, 1},  // fits, so it does not wait for file 2
        {release(1, 50), 80, 0},
        {end(1), 80, 0},
        {release(3, 20), 60, 0},
        {end(3), 60, 0},
        {release(0, 30), 30, 0},
        {end(0), 30, 0},
        {release(2, 30), 0, 0},
        {end(2), 0, 0}},
       100},
      {"large file buffers and bitmaps: a buffer waits until its file is the oldest",
       100,
       4,
       {{buffer(0, 30), 30, 0},
        {buffer(1, 30), 30, 1},  // fits, but the file would reserve again
        {buffer(2, 30), 30, 2},
        {reserve(0, 90), 120, 2},  // the oldest alone beyond the budget
        {release(0, 120), 0, 2},
        {end(0), 30, 1},  // file 1 is the oldest: its buffer goes
        {reserve(3, 20), 50, 1},
        {reserve(1, 90), 50, 2},  // waits until file 3 is done
        {release(3, 20), 120, 1},
        {end(3), 120, 1},
        {release(1, 120), 0, 1},
        {end(1), 30, 0},
        {reserve(2, 90), 120, 0},
        {release(2, 120), 0, 0},
        {end(2), 0, 0}},
       120},
      {"bytes a file still holds at its end are waited for",
       100,
       2,
       {{reserve(0, 80), 80, 0},
        {end(0), 80, 0},
        {reserve(1, 50), 80, 1},
        {release(0, 80), 50, 0},
        {release(1, 50), 0, 0},
        {end(1), 0, 0}},
       80},
      {"a younger file holding bytes takes what fits although the oldest waits",
       100,
       2,
       {{reserve(1, 30), 30, 0},
        {reserve(0, 90), 30, 1},
        {reserve(1, 20), 50, 1},  // so that it can finish and give them back
        {release(1, 50), 90, 0},
        {end(1), 90, 0},
        {release(0, 90), 0, 0},
        {end(0), 0, 0}},
       90},
      {"a younger file waiting while it holds bytes lets the oldest go ahead",
       100,
       2,
       {{reserve(1, 30), 30, 0},
        {reserve(0, 90), 30, 1},   // waits for file 1 to finish
        {reserve(1, 80), 120, 1},  // file 1 will not: the oldest goes ahead
        {release(0, 90), 30, 1},
        {end(0), 110, 0},
        {release(1, 110), 0, 0},
        {end(1), 0, 0}},
       120},
  };
  for (const Schedule& s : schedules) {
    SCOPED_TRACE(s.name);
    run(s);
  }
}

TEST(LoadGate, OneWorkerNeverWaits) {
  // Files one after another, each asking for more than the whole budget:
  // each is the oldest file loading while it asks.
  LoadGate gate(10, 0);
  for (size_t i = 0; i < 20; ++i) {
    gate.begin(i);
    EXPECT_EQ(gate.acquire(i, 1000 + i, true), 0u);
    EXPECT_EQ(gate.acquire(i, 7), 0u);
    gate.release(i, 1007 + i);
    gate.end(i);
  }
  EXPECT_EQ(gate.inUse(), 0u);
  EXPECT_EQ(gate.waiting(), 0u);
  // A file reserving while none is loading also goes ahead.
  EXPECT_EQ(gate.acquire(99, 50, true), 0u);
  EXPECT_EQ(gate.peakInUse(), 1026u);
}

// Files handed out in order to threads, as in the loader, each reserving as
// `reserveFile` says through its ticket; returns the most one file held.
uint64_t loadConcurrently(LoadGate& gate, size_t files, unsigned threads,
                          const std::function<void(LoadTicket&, std::mt19937&)>& reserveFile) {
  std::mutex mutex;
  size_t next = 0;
  uint64_t largestFile = 0;
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      std::mt19937 rng(t + 1);
      for (;;) {
        size_t i;
        {
          std::lock_guard lock(mutex);
          if (next == files) return;
          i = next++;
          gate.begin(i);
        }
        LoadTicket ticket;
        ticket.gate = &gate;
        ticket.index = i;
        reserveFile(ticket, rng);
        {
          std::lock_guard lock(mutex);
          largestFile = std::max(largestFile, ticket.held);
        }
        ticket.releaseAll();
        gate.end(i);
      }
    });
  for (std::thread& t : workers) t.join();
  EXPECT_EQ(gate.inUse(), 0u);
  EXPECT_EQ(gate.waiting(), 0u);
  return largestFile;
}

// Mostly small, now and then beyond the whole budget of 1000.
uint64_t randomSize(std::mt19937& rng) { return rng() % 10 == 0 ? 600 + rng() % 900 : rng() % 300; }

TEST(LoadGate, ManyThreadsReservingAsTheLoaderDoesStayWithinTheBudgetOrTheOldestAlone) {
  // A file buffer now and then, then the bitmap: the ticket's pattern.
  constexpr uint64_t kBudget = 1000;
  LoadGate gate(kBudget, 100);
  const auto asTheLoader = [](LoadTicket& t, std::mt19937& rng) {
    if (rng() % 3 == 0) t.reserveFileBuffer(100 + randomSize(rng));
    if (rng() % 4 == 0) std::this_thread::yield();
    t.reserve(randomSize(rng));
  };
  const uint64_t largestFile = loadConcurrently(gate, 3000, 8, asTheLoader);
  EXPECT_GT(largestFile, kBudget);
  EXPECT_LE(gate.peakInUse(), std::max(kBudget, largestFile));
}

TEST(LoadGate, ManyThreadsWithRandomReservationsAllFinish) {
  // Up to three plain reservations a file: younger files may wait holding
  // bytes, and the oldest then goes ahead rather than wait for them.
  constexpr uint64_t kBudget = 1000;
  LoadGate gate(kBudget, 0);
  const auto upToThreeParts = [](LoadTicket& t, std::mt19937& rng) {
    const int parts = 1 + static_cast<int>(rng() % 3);
    for (int p = 0; p < parts; ++p) {
      t.reserve(randomSize(rng));
      if (rng() % 4 == 0) std::this_thread::yield();
    }
  };
  const uint64_t largestFile = loadConcurrently(gate, 3000, 8, upToThreeParts);
  EXPECT_LE(gate.peakInUse(), kBudget + largestFile);
}

TEST(LoadGate, TicketReservesOnlyFileBuffersBeyondWhatTheGateKeeps) {
  LoadGate gate(1 << 20, 1000);
  gate.begin(0);
  LoadTicket ticket;
  ticket.gate = &gate;
  ticket.reserveFileBuffer(1000);
  EXPECT_EQ(ticket.held, 0u);
  ticket.reserveFileBuffer(1001);
  ticket.reserve(0);
  ticket.reserve(5);
  EXPECT_EQ(ticket.held, 1006u);
  EXPECT_EQ(gate.inUse(), 1006u);
  ticket.releaseAll();
  ticket.releaseAll();
  EXPECT_EQ(gate.inUse(), 0u);

  LoadTicket none;  // no gate: nothing is counted
  none.reserve(123);
  none.reserveFileBuffer(1u << 30);
  EXPECT_EQ(none.held, 0u);
}

// Sets the frame size in the first baseline or progressive frame header.
std::vector<uint8_t> withFrameSize(std::vector<uint8_t> jpeg, uint16_t w, uint16_t h) {
  for (size_t i = 2; i + 8 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
      jpeg[i + 5] = static_cast<uint8_t>(h >> 8);
      jpeg[i + 6] = static_cast<uint8_t>(h);
      jpeg[i + 7] = static_cast<uint8_t>(w >> 8);
      jpeg[i + 8] = static_cast<uint8_t>(w);
      break;
    }
  return jpeg;
}

TEST(LoadGate, DecodingReservesTheBitmapAndTheCoefficientBuffer) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool scaled;
    bool decodes;
    uint64_t reserved;
  };
  // 80 x 40 with 2 x 2 chroma subsampling: 10 x 5 luma blocks and 5 x 3
  // blocks of each chroma component, 128 bytes each.
  const uint64_t coef80x40 = (10 * 5 + 2 * 5 * 3) * 128;
  const Case cases[] = {
      {"baseline colour", test::encodeJpeg(test::scene(80, 40, 1)), true, true, 80 * 40 * 3},
      {"baseline grey", test::encodeJpeg(test::solidGrey(64, 30, 9)), true, true, 64 * 30},
      {"scaled to 1/2", test::encodeJpeg(test::scene(600, 520, 2), 40), true, true, 300 * 260 * 3},
      {"progressive", test::encodeProgressiveJpeg(test::scene(80, 40, 3)), true, true, 80 * 40 * 3 + coef80x40},
      {"bitmap too large", withFrameSize(test::encodeJpeg(test::scene(64, 64, 4)), 60000, 60000), false,
       false, 0},
      {"coefficients too large",
       withFrameSize(test::encodeProgressiveJpeg(test::scene(64, 64, 5)), 65500, 65500), true, false, 0},
      {"not a JPEG", {'t', 'e', 'x', 't'}, true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadGate gate(1, 0);  // any request beyond one byte waits unless oldest
    gate.begin(0);
    LoadTicket ticket;
    ticket.gate = &gate;
    const DecodeOutcome d = decodeJpegFile("x.jpg", c.bytes.data(), c.bytes.size(), c.scaled, &ticket);
    EXPECT_EQ(static_cast<bool>(d.image), c.decodes);
    EXPECT_FALSE(d.fatal);
    EXPECT_EQ(ticket.held, c.reserved);
    EXPECT_EQ(gate.inUse(), c.reserved);
    EXPECT_EQ(gate.waiting(), 0u);
  }
}

TEST(LoadGate, ReadingReservesAFileLargerThanTheGateKeeps) {
  test::TempDir dir;
  const std::string path = dir.file("f.bin");
  test::writeFile(path, std::vector<uint8_t>(5000, 7));
  for (const uint64_t keep : {uint64_t{4999}, uint64_t{5000}}) {
    SCOPED_TRACE(keep);
    LoadGate gate(1, keep);
    gate.begin(0);
    LoadTicket ticket;
    ticket.gate = &gate;
    std::vector<uint8_t> buffer;
    ASSERT_TRUE(readFileInto(path.c_str(), buffer, &ticket));
    EXPECT_EQ(buffer.size(), 5000u);
    EXPECT_EQ(ticket.held, keep < 5000 ? 5000u : 0u);
  }
}


// Files whose headers claim large pictures, loaded on threads through one
// gate as the loader does, with full-size decoding: the gate's own peak
// against the bound. The claim is 1200 x 1200 (a bitmap of 4.32 MB) against
// a budget one seventh larger, so that one such bitmap fits and two do not,
// as with one of 25 000 x 25 000 pixels in 2 GiB.
constexpr uint16_t kSide = 1200;
constexpr uint64_t kBitmap = uint64_t{kSide} * kSide * 3;
constexpr uint64_t kBudget = kBitmap + kBitmap / 7;
constexpr uint64_t kKeep = 256 << 10;  // file buffers beyond this are reserved

struct ClaimedFile {
  uint16_t side;     // the picture its header claims: side x side
  size_t fileBytes;  // 0: as encoded; else padded after the picture's end
};

std::vector<uint8_t> claimedFile(const ClaimedFile& f, uint32_t seed) {
  const std::vector<uint8_t> encoded = test::encodeJpeg(test::scene(48, 40, seed));
  std::vector<uint8_t> bytes = withFrameSize(encoded, f.side, f.side);
  if (bytes.size() < f.fileBytes) bytes.resize(f.fileBytes, 0);
  return bytes;
}

// What the gate holds for the file at most: its bitmap, and its buffer when
// the worker does not keep one that large.
uint64_t reservedFor(const ClaimedFile& f, size_t size) {
  return uint64_t{f.side} * f.side * 3 + (size > kKeep ? size : 0);
}

// Loads the paths on `threads` threads that take them in order and begin
// them at the gate under the same lock, as the loader does. Returns the
// number of pictures decoded.
size_t loadThroughGate(const std::vector<std::string>& paths, unsigned threads, LoadGate& gate) {
  std::mutex mutex;
  size_t next = 0;
  std::atomic<size_t> images{0};
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t)
    workers.emplace_back([&] {
      std::vector<uint8_t> buffer;
      for (;;) {
        size_t i;
        {
          std::lock_guard lock(mutex);
          if (next == paths.size()) return;
          i = next++;
          gate.begin(i);
        }
        LoadTicket ticket;
        ticket.gate = &gate;
        ticket.index = i;
        LoadedFile file;
        loadFile(paths[i].c_str(), buffer, false, file, &ticket);
        gate.end(i);
        if (file.hasImage) ++images;
      }
    });
  for (std::thread& t : workers) t.join();
  return images;
}

RunOutcome runFull(const std::vector<std::string>& paths, unsigned workers) {
  std::vector<std::string> args = {"-i"};
  args.insert(args.end(), paths.begin(), paths.end());
  return runWithLimits(args, workers, LoadLimits{kBudget, kKeep});
}

TEST(LoadGate, FilesClaimingLargePicturesStayWithinTheBudgetOrTheOldestAlone) {
  const ClaimedFile small{kSide, 0};
  const ClaimedFile bufferWithin{kSide, kKeep + 200 * 1000};  // buffer and bitmap fit
  const ClaimedFile bufferBeyond{kSide, 4 * kKeep};            // together beyond the budget
  const ClaimedFile bufferOnly{400, 12 * kKeep};               // a large file, a small picture
  struct Set {
    const char* name;
    std::vector<ClaimedFile> files;
  };
  const Set sets[] = {
      {"copies of one small file", std::vector<ClaimedFile>(8, small)},
      {"large buffers, each file within the budget", std::vector<ClaimedFile>(8, bufferWithin)},
      {"large buffers, each file beyond the budget", std::vector<ClaimedFile>(8, bufferBeyond)},
      {"large buffers and large bitmaps mixed",
       {small, bufferOnly, bufferBeyond, small, bufferOnly, bufferWithin, bufferOnly, small}},
  };
  for (const Set& set : sets) {
    SCOPED_TRACE(set.name);
    test::TempDir dir;
    std::vector<std::string> paths;
    uint64_t largestFile = 0;
    for (size_t i = 0; i < set.files.size(); ++i) {
      const std::vector<uint8_t> bytes = claimedFile(set.files[i], static_cast<uint32_t>(i + 1));
      paths.push_back(dir.file(std::to_string(i) + ".jpg"));
      test::writeFile(paths.back(), bytes);
      largestFile = std::max(largestFile, reservedFor(set.files[i], bytes.size()));
    }
    LoadGate gate(kBudget, kKeep);
    EXPECT_EQ(loadThroughGate(paths, 8, gate), paths.size());
    EXPECT_EQ(gate.inUse(), 0u);
    EXPECT_EQ(gate.waiting(), 0u);
    EXPECT_GE(gate.peakInUse(), largestFile);
    EXPECT_LE(gate.peakInUse(), std::max(kBudget, largestFile));

    // The run itself under the same limits: it ends, and as on one thread.
    const RunOutcome serial = runFull(paths, 1);
    EXPECT_EQ(serial.status, 0) << serial.err;
    for (const unsigned workers : {2u, 0u}) {
      SCOPED_TRACE(testing::Message() << "workers " << workers);
      const RunOutcome threaded = runFull(paths, workers);
      EXPECT_EQ(threaded.status, serial.status);
      EXPECT_EQ(threaded.out, serial.out);
      EXPECT_EQ(threaded.err, serial.err);
    }
  }
}

}  // namespace
}  // namespace vesko
