// The load memory gate: who waits, who goes ahead, what each file reserves.
// Budgets are a few bytes, so nothing large is ever allocated.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "image/jpeg_loader.h"
#include "image/load_gate.h"
#include "support/test_support.h"

namespace vesko {
namespace {

void waitUntilWaiting(const LoadGate& gate, size_t n) {
  while (gate.waiting() < n) std::this_thread::yield();
}

// Reserves on a thread of its own; `done` tells whether it got through.
struct Reserver {
  std::atomic<bool> done{false};
  std::thread thread;
  Reserver(LoadGate& gate, size_t index, uint64_t bytes)
      : thread([this, &gate, index, bytes] {
          gate.acquire(index, bytes);
          done = true;
        }) {}
  ~Reserver() {
    if (thread.joinable()) thread.join();
  }
};

TEST(LoadGate, OthersWaitUntilEnoughIsReleasedTheOldestNever) {
  LoadGate gate(100, 0);
  for (size_t i = 0; i < 3; ++i) gate.begin(i);
  EXPECT_EQ(gate.acquire(1, 70), 0u);   // within the budget
  EXPECT_EQ(gate.acquire(0, 500), 0u);  // the oldest: beyond the budget, at once
  EXPECT_EQ(gate.inUse(), 570u);

  Reserver third(gate, 2, 30);
  waitUntilWaiting(gate, 1);
  EXPECT_FALSE(third.done);
  gate.release(400);  // 170 + 30 still beyond the budget
  EXPECT_EQ(gate.waiting(), 1u);
  EXPECT_FALSE(third.done);
  gate.release(100);  // 70 + 30 fits exactly
  third.thread.join();
  EXPECT_TRUE(third.done);
  EXPECT_EQ(gate.inUse(), 100u);
  EXPECT_EQ(gate.peakInUse(), 570u);
  EXPECT_EQ(gate.waiting(), 0u);
}

TEST(LoadGate, AWaitingFileGoesAheadOnceItIsTheOldest) {
  LoadGate gate(100, 0);
  for (size_t i = 0; i < 4; ++i) gate.begin(i);
  gate.acquire(0, 100);
  Reserver second(gate, 1, 50), third(gate, 2, 50);
  waitUntilWaiting(gate, 2);
  gate.end(3);  // a younger file ending changes nothing
  EXPECT_EQ(gate.waiting(), 2u);
  // File 0 ends still holding its bytes: file 1 is now the oldest and goes
  // ahead although nothing was released; file 2 still waits.
  gate.end(0);
  second.thread.join();
  EXPECT_EQ(gate.inUse(), 150u);
  EXPECT_EQ(gate.waiting(), 1u);
  EXPECT_FALSE(third.done);
  gate.end(1);
  third.thread.join();
  EXPECT_EQ(gate.inUse(), 200u);
}

TEST(LoadGate, OneWorkerNeverWaits) {
  // Files one after another, each asking for more than the whole budget:
  // each is the oldest file loading while it asks.
  LoadGate gate(10, 0);
  for (size_t i = 0; i < 20; ++i) {
    gate.begin(i);
    EXPECT_EQ(gate.acquire(i, 1000 + i), 0u);
    EXPECT_EQ(gate.acquire(i, 7), 0u);
    gate.release(1007 + i);
    gate.end(i);
  }
  EXPECT_EQ(gate.inUse(), 0u);
  EXPECT_EQ(gate.waiting(), 0u);
  // A file reserving while none is loading also goes ahead.
  EXPECT_EQ(gate.acquire(99, 50), 0u);
}

TEST(LoadGate, ManyThreadsWithRandomSizesAllFinishWithinTheBound) {
  constexpr uint64_t kBudget = 1000;
  constexpr size_t kFiles = 3000;
  constexpr unsigned kThreads = 8;
  LoadGate gate(kBudget, 0);
  std::mutex mutex;
  size_t next = 0;
  uint64_t largestFile = 0;  // the most one file held
  std::atomic<size_t> finished{0};
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      std::mt19937 rng(t + 1);
      for (;;) {
        size_t i;
        {
          // Files begin in the order they are handed out, as in the loader.
          std::lock_guard lock(mutex);
          if (next == kFiles) return;
          i = next++;
          gate.begin(i);
        }
        LoadTicket ticket;
        ticket.gate = &gate;
        ticket.index = i;
        const int parts = 1 + static_cast<int>(rng() % 3);
        for (int p = 0; p < parts; ++p) {
          // Mostly small, now and then beyond the whole budget.
          ticket.reserve(rng() % 10 == 0 ? 600 + rng() % 900 : rng() % 300);
          if (rng() % 4 == 0) std::this_thread::yield();
        }
        {
          std::lock_guard lock(mutex);
          largestFile = std::max(largestFile, ticket.held);
        }
        ticket.releaseAll();
        EXPECT_EQ(ticket.held, 0u);
        gate.end(i);
        ++finished;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(finished, kFiles);
  EXPECT_EQ(gate.inUse(), 0u);
  EXPECT_EQ(gate.waiting(), 0u);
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

}  // namespace
}  // namespace vesko
