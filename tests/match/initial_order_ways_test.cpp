// The initial order as the list works it out against records inserted one
// by one into a red-black tree of the records themselves, each compared
// with initialOrderBefore: the same sequence for sets whose shapes tie
// transitively (sorted at once) and for sets where ties chain on (the tree
// built from compact keys).
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>
#include <vector>

#include "match/initial_order_tree.h"
#include "one_by_one_tree.h"

namespace vesko {
namespace {

struct Spread {
  const char* name;
  std::vector<int32_t> shapes;  // drawn from, each as likely
  int jitter;                   // plus 0 .. jitter - 1
  uint32_t keyValues;           // later keys drawn from so few values: many ties
  size_t count;
};

std::vector<SignatureHandle> makeRecords(const Spread& s, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<SignatureHandle> records;
  for (size_t i = 0; i < s.count; ++i) {
    SignatureHandle r(new ImageSignature());
    r->orientedAspect = s.shapes[rng() % s.shapes.size()] +
                        (s.jitter > 0 ? static_cast<int32_t>(rng() % s.jitter) : 0);
    const uint32_t v = s.keyValues;
    r->lumaMask4 = static_cast<uint16_t>(rng() % v);
    r->lumaMask = (uint64_t{rng() % v} << 40) | (rng() % v);
    r->meanCr8 = static_cast<uint8_t>(rng() % v);
    r->meanCb8 = static_cast<uint8_t>(rng() % v);
    r->meanY8 = static_cast<uint8_t>(rng() % v);
    r->jpegWidth = 64 + rng() % v;
    r->jpegHeight = 48 + rng() % v;
    r->fileSize = rng() % v;
    r->loadSeq = static_cast<uint32_t>(i);
    records.push_back(std::move(r));
  }
  return records;
}

TEST(InitialOrderWays, SameSequenceAsInsertingOneByOne) {
  const Spread spreads[] = {
      {"two shapes, many equal keys", {-1333, 1333}, 0, 3, 3000},
      {"two shapes, few equal keys", {-1333, 1333}, 0, 200, 3000},
      {"shapes just within the band of each other", {-1099, -1000, 1333}, 0, 4, 2000},
      {"shapes a band apart exactly", {-1500, -1400, -1300, 0}, 0, 4, 2000},
      {"shapes spread with jitter, each run within the band", {-2000, -1700, -1000}, 99, 5,
       2000},
      {"one run chaining beyond the band", {-1300}, 300, 5, 3000},
      {"chaining shapes beside separate ones", {-1777, -1333, 1500}, 120, 3, 3000},
      {"pictures and records without one", {-1333, 0, 1333}, 50, 2, 2000},
      {"every record equal", {-1333}, 0, 1, 500},
      {"one record", {-1333}, 0, 1, 1},
  };
  for (const Spread& s : spreads) {
    for (uint32_t seed : {1u, 2u, 3u}) {
      SCOPED_TRACE(std::string(s.name) + ", seed " + std::to_string(seed));
      const std::vector<SignatureHandle> records = makeRecords(s, seed);
      test::OneByOneTree expected;
      InitialOrderTree tree;
      for (const SignatureHandle& r : records) {
        expected.insert(r.get());
        tree.insert(r.get());
      }
      std::vector<ImageSignature*> order;
      tree.inOrder(order);
      ASSERT_EQ(order, expected.inOrder());
    }
  }
}

TEST(InitialOrderWays, OrderAskedForAgainAfterMoreRecords) {
  // The tree built for a first look (or a check of its shape) takes the
  // later records in as the one-by-one insertion does.
  const Spread mixed{"", {-1777, -1333, 1500}, 150, 4, 1500};
  const Spread clean{"", {-1333, 1333}, 0, 4, 1500};
  for (const Spread* s : {&mixed, &clean}) {
    for (bool checkShape : {false, true}) {
      SCOPED_TRACE(std::string(s == &mixed ? "chaining" : "transitive") +
                   (checkShape ? ", shape checked" : ", order taken"));
      const std::vector<SignatureHandle> records = makeRecords(*s, 9);
      test::OneByOneTree expected;
      InitialOrderTree tree;
      std::vector<ImageSignature*> order;
      for (size_t i = 0; i < records.size(); ++i) {
        expected.insert(records[i].get());
        tree.insert(records[i].get());
        if (i % 500 != 499) continue;
        if (checkShape) {
          ASSERT_TRUE(tree.satisfiesRedBlackRules());
        }
        order.clear();
        tree.inOrder(order);
        ASSERT_EQ(order, expected.inOrder()) << "after " << i + 1;
      }
    }
  }
}

}  // namespace
}  // namespace vesko
