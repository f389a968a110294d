// How a listed picture stands to its group's first picture (distance and
// orientation) and the bytes each file counts for.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "match/run_distance.h"
#include "report/leader_facts.h"
#include "signature/distance_rules.h"
#include "signature/field_distance.h"
#include "signature/orientations.h"
#include "signature/signature_compare.h"
#include "signature/signature_of.h"
#include "support/test_support.h"

namespace vesko {
namespace {

using test::signatureOf;

// The orientation that undoes o.
unsigned undoing(unsigned o) { return o == 5 ? 6 : o == 6 ? 5 : o; }

TEST(LeaderFacts, RearrangedFieldsAreThoseOfTheTurnedBitmapWhenTheBandsAreEven) {
  // Sides that are multiples of 16: every band the same, so moving the
  // blocks is exactly what turning the bitmap does to them.
  const test::Bitmap bmp = test::scene(64, 48, 7);
  const ImageSignature plain = signatureOf(bmp);
  for (unsigned o = 0; o < kOrientations; ++o) {
    SCOPED_TRACE(testing::Message() << "orientation " << o);
    test::expectSameDistanceFields(rearrangedFields(plain, o),
                                   signatureOf(test::turnedBitmap(bmp, o)).distanceFields());
  }
}

TEST(LeaderFacts, ATurnedCopyGivesTheOrientationThatTurnsItBack) {
  // Unequal bands: the rearranged fields only come close to the turned
  // bitmap's, and still pick the orientation. Records without their other
  // orientations, as the match pass leaves them, the run's match stored.
  const test::Bitmap original = test::scene(100, 37, 2);
  for (unsigned o = 0; o < kOrientations; ++o) {
    SCOPED_TRACE(testing::Message() << "copy in orientation " << o);
    ImageSignature leader = signatureOf(original);
    ImageSignature copy = signatureOf(test::turnedBitmap(original, o));
    const uint32_t found = fieldDistance(rearrangedFields(copy, undoing(o)), leader);
    ASSERT_LE(found, kLargestTurnedDistance);
    copy.matches.insert(found, &leader);
    const DistanceAndOrientation got = runDistanceAndOrientation(copy, leader, true);
    EXPECT_EQ(got.distance, found);
    EXPECT_EQ(got.orientation, undoing(o));
    // A run that compared the pictures as they stand knows no orientation.
    EXPECT_EQ(runDistanceAndOrientation(copy, leader, false).orientation, 0u);
  }
}

TEST(LeaderFacts, EachListedPictureGetsItsDistanceToItsGroupsFirst) {
  const test::Bitmap original = test::scene(64, 48, 3);
  std::vector<std::unique_ptr<ImageSignature>> records;
  const auto add = [&records](const test::Bitmap& bmp, uint32_t group, uint16_t sub,
                              uint16_t member) {
    records.push_back(std::make_unique<ImageSignature>(signatureOf(bmp)));
    records.back()->groupNo = group;
    records.back()->subGroupNo = sub;
    records.back()->memberNo = member;
    records.back()->path = std::to_string(records.size()) + ".jpg";
  };
  add(original, 1, 1, 0);                        // leader
  add(test::turnedBitmap(original, 6), 1, 2, 0);  // turned a quarter clockwise
  add(test::turnedBitmap(original, 1), 1, 3, 0);  // mirrored
  add(test::scene(64, 48, 9), 2, 0, 0);          // in no group
  std::vector<ImageSignature*> order;
  for (auto& r : records) order.push_back(r.get());
  order[1]->matches.insert(2, order[0]);
  order[2]->matches.insert(3, order[0]);

  std::vector<ListedFacts> listed(order.size());
  for (size_t k = 0; k < listed.size(); ++k) listed[k].position = k;
  fillLeaderFacts(order, true, listed);
  struct Expected {
    uint32_t distance;
    uint8_t orientation;  // EXIF numbering
  } expected[] = {{0, 1}, {2, 8}, {3, 2}, {0, 1}};
  for (size_t k = 0; k < listed.size(); ++k) {
    SCOPED_TRACE(testing::Message() << "picture " << k);
    EXPECT_EQ(listed[k].distanceToLeader, expected[k].distance);
    EXPECT_EQ(listed[k].orientationToLeader, expected[k].orientation);
  }
  fillLeaderFacts(order, false, listed);
  for (const ListedFacts& facts : listed) EXPECT_EQ(facts.orientationToLeader, 1);
}

TEST(LeaderFacts, EveryFileCountsOnceAndALinkNever) {
  struct Case {
    const char* what;
    CountedFile file;
    uint64_t bytes;
    const char* as;
  } cases[] = {
      {"a file", {100, false, true, 1, 10}, 100, ""},
      {"a symbolic link to it", {100, true, true, 1, 10}, 0, "link"},
      {"its second name", {100, false, true, 1, 10}, 0, "hard link"},
      {"the same number on another device", {200, false, true, 2, 10}, 200, ""},
      {"a file without a number", {300, false, false, 0, 0}, 300, ""},
      {"another without one", {300, false, false, 0, 0}, 300, ""},
      {"a link to a file listed later", {400, true, true, 1, 20}, 0, "link"},
      {"that file", {400, false, true, 1, 20}, 400, ""},
  };
  std::vector<CountedFile> files;
  for (const Case& c : cases) files.push_back(c.file);
  const std::vector<Counted> counted = countedBytesOf(files);
  ASSERT_EQ(counted.size(), files.size());
  for (size_t k = 0; k < files.size(); ++k) {
    EXPECT_EQ(counted[k].bytes, cases[k].bytes) << cases[k].what;
    EXPECT_EQ(counted[k].as, cases[k].as) << cases[k].what;
  }
}

}  // namespace
}  // namespace vesko
