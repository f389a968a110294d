// Initial order of the image list: the seven keys of initialOrderBefore, the
// red-black tree that applies them, and the list's record handling.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "match/image_list.h"
#include "match/initial_order_tree.h"

namespace vesko {
namespace {

struct Pic {
  const char* name;
  int32_t aspect = -1333;
  uint16_t mask4 = 0;
  uint64_t mask = 0;
  uint8_t cr = 0, cb = 0, y = 0;
  uint32_t width = 0, height = 0;
  uint32_t fileSize = 0;
};

ImageSignature* makeRecord(const Pic& p) {
  auto* r = new ImageSignature();
  r->path = p.name;
  r->orientedAspect = p.aspect;
  r->lumaMask4 = p.mask4;
  r->lumaMask = p.mask;
  r->meanCr8 = p.cr;
  r->meanCb8 = p.cb;
  r->meanY8 = p.y;
  r->jpegWidth = p.width;
  r->jpegHeight = p.height;
  r->fileSize = p.fileSize;
  return r;
}

std::vector<std::string> namesOf(const std::vector<ImageSignature*>& v) {
  std::vector<std::string> names;
  for (const ImageSignature* r : v) names.push_back(r->path);
  return names;
}

// Pictures in add order and the initial order they must come out in.
struct OrderCase {
  const char* name;
  std::vector<Pic> added;
  std::vector<std::string> expected;
};

TEST(InitialOrder, KeysBandAndTreeShapeDecideTheOrder) {
  const Pic P{"P", -1000, 1}, Q{"Q", -1060, 2}, R{"R", -1120, 3};
  const OrderCase cases[] = {
      {"landscape, square, portrait whatever the other keys say",
       {{"portrait", 1333, 0, 0, 0, 0, 0, 4000, 3000, 9000},
        {"square", -1000, 0, 0, 0, 0, 0, 3000, 3000, 9000},
        {"landscape", -1333, 0xFFFF, ~0ull, 255, 255, 255, 64, 48, 1}},
       {"landscape", "square", "portrait"}},
      {"-1333 and -1350 tie on shape: lumaMask4 decides",
       {{"b", -1350, 2}, {"a", -1333, 1}},
       {"a", "b"}},
      {"-1450 comes before -1333 regardless of the other keys",
       {{"a", -1333, 0}, {"b", -1450, 0xFFFF, ~0ull, 255, 255, 255}},
       {"b", "a"}},
      {"lumaMask ascending",
       {{"b", -1333, 4, 5}, {"a", -1333, 4, 3}},
       {"a", "b"}},
      {"mean colour: red difference first, luma last",
       {{"cr2", -1333, 0, 0, 2, 0, 0}, {"cr1", -1333, 0, 0, 1, 200, 200},
        {"cb2", -1333, 0, 0, 0, 2, 0}, {"cb1", -1333, 0, 0, 0, 1, 255}},
       {"cb1", "cb2", "cr1", "cr2"}},
      {"larger area first",
       {{"small", -1333, 0, 0, 0, 0, 0, 800, 600, 900000},
        {"large", -1333, 0, 0, 0, 0, 0, 1600, 1200, 1}},
       {"large", "small"}},
      {"equal areas, tied shape: the wider picture first",
       {{"980x500", -1960, 0, 0, 0, 0, 0, 980, 500, 900000},
        {"1000x490", -2041, 0, 0, 0, 0, 0, 1000, 490, 1}},
       {"1000x490", "980x500"}},
      {"equal sizes: the larger file first",
       {{"small", -1333, 0, 0, 0, 0, 0, 640, 480, 100},
        {"large", -1333, 0, 0, 0, 0, 0, 640, 480, 200}},
       {"large", "small"}},
      {"P, Q, R added as P, Q, R", {P, Q, R}, {"R", "P", "Q"}},
      {"P, Q, R added as Q, P, R", {Q, P, R}, {"P", "Q", "R"}},
      {"P, Q, R added as R, P, Q", {R, P, Q}, {"Q", "R", "P"}},
      {"equal records keep their add order",
       {{"first", -1333, 7, 7, 7, 7, 7, 640, 480, 50},
        {"second", -1333, 7, 7, 7, 7, 7, 640, 480, 50},
        {"third", -1333, 7, 7, 7, 7, 7, 640, 480, 50}},
       {"first", "second", "third"}},
      {"records without a picture sit between landscape and portrait, in add order",
       {{"portrait", 1333}, {"none1", 0}, {"landscape", -1333}, {"none2", 0}},
       {"landscape", "none1", "none2", "portrait"}},
      // After A, B, C the rebalancing makes C the root, so D is first compared
      // with C (tie, not before) and not with A (which D would precede).
      {"the rebalanced shape decides where a later record goes",
       {{"A", -1100, 0}, {"B", -1050, 0}, {"C", -1150, 2}, {"D", -1200, 2}},
       {"A", "C", "D", "B"}},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    ImageList list;
    for (const Pic& p : c.added) list.addRecord(makeRecord(p));
    ASSERT_TRUE(list.fillWorkingVector());
    EXPECT_EQ(namesOf(list.workingVector), c.expected);
  }
}

TEST(InitialOrder, TreeStaysBalancedAndKeepsEveryRecord) {
  // Aspect values close together make the comparator intransitive; the tree
  // must still hold every record once and obey the red-black rules.
  std::mt19937 rng(7);
  InitialOrderTree tree;
  std::vector<ImageSignature*> added;
  for (int i = 0; i < 3000; ++i) {
    auto* r = new ImageSignature();
    r->orientedAspect = -1000 - static_cast<int32_t>(rng() % 400);
    r->lumaMask4 = static_cast<uint16_t>(rng() % 8);
    r->fileSize = rng() % 4;
    added.push_back(r);
    tree.insert(r);
    if (i % 250 == 0) {
      ASSERT_TRUE(tree.satisfiesRedBlackRules()) << "after " << i + 1;
    }
  }
  EXPECT_TRUE(tree.satisfiesRedBlackRules());
  std::vector<ImageSignature*> order;
  tree.inOrder(order);
  ASSERT_EQ(order.size(), added.size());
  std::sort(order.begin(), order.end());
  std::sort(added.begin(), added.end());
  EXPECT_EQ(order, added);
}

TEST(InitialOrder, TransitiveKeysComeOutSorted) {
  // With one shape for all, the comparator is a strict weak order and the
  // in-order sequence must be sorted, equal records in add order.
  std::mt19937 rng(11);
  ImageList list;
  for (int i = 0; i < 2000; ++i) {
    auto* r = new ImageSignature();
    r->orientedAspect = -1333;
    r->lumaMask4 = static_cast<uint16_t>(rng() % 5);
    r->meanY8 = static_cast<uint8_t>(rng() % 3);
    r->fileSize = rng() % 3;
    list.addRecord(r);
  }
  ASSERT_TRUE(list.fillWorkingVector());
  const auto& v = list.workingVector;
  for (size_t k = 1; k < v.size(); ++k) {
    ASSERT_FALSE(initialOrderBefore(*v[k], *v[k - 1])) << "at " << k;
    if (!initialOrderBefore(*v[k - 1], *v[k])) {
      ASSERT_LT(v[k - 1]->loadSeq, v[k]->loadSeq) << "at " << k;
    }
  }
}

TEST(ImageList, CountsRecordsAndNumbersThemInAddOrder) {
  ImageList list;
  EXPECT_EQ(list.recordCount(), 0u);
  list.add(ImageFileHandle(), 1234);  // a file argument that yielded no picture
  list.addRecord(makeRecord({"b"}));
  list.add(ImageFileHandle(), 0);
  EXPECT_EQ(list.recordCount(), 3u);
  ASSERT_TRUE(list.fillWorkingVector());
  ASSERT_EQ(list.workingVector.size(), 3u);
  // The landscape record comes first; the two empty ones follow in add order.
  EXPECT_EQ(list.workingVector[0]->path, "b");
  EXPECT_EQ(list.workingVector[0]->loadSeq, 1u);
  EXPECT_EQ(list.workingVector[1]->loadSeq, 0u);
  EXPECT_EQ(list.workingVector[2]->loadSeq, 2u);
  const ImageSignature& empty = *list.workingVector[1];
  EXPECT_EQ(empty.path, "");
  EXPECT_EQ(empty.fileSize, 0u);  // the size is kept only for a picture
  for (const ImageSignature* r : list.workingVector) EXPECT_EQ(r->refCount, 1);
}

TEST(ImageList, EmptyListLeavesTheWorkingVectorAlone) {
  ImageList list;
  ImageSignature outsider;
  list.workingVector.push_back(&outsider);
  EXPECT_FALSE(list.fillWorkingVector());
  ASSERT_EQ(list.workingVector.size(), 1u);
  EXPECT_EQ(list.workingVector[0], &outsider);
  list.workingVector.clear();
}

TEST(ImageList, DestructionDropsExactlyTheListsReferences) {
  SignatureHandle kept(makeRecord({"kept"}));
  {
    ImageList list;
    list.addRecord(kept.get());
    for (int i = 0; i < 100; ++i) list.addRecord(makeRecord({"other"}));
    EXPECT_EQ(kept->refCount, 2);
    ASSERT_TRUE(list.fillWorkingVector());
    EXPECT_EQ(kept->refCount, 2);  // the working vector holds plain pointers
  }
  EXPECT_EQ(kept->refCount, 1);
}

}  // namespace
}  // namespace vesko
