// The "near|same" count of the run's summary: a record counts when grouping
// gave it a sub-group or a member number, either one alone.
#include <gtest/gtest.h>

#include <vector>

#include "app/run_context.h"

namespace vesko {
namespace {

TEST(NearOrSameCount, ASubGroupOrAMemberNumberEachCounts) {
  struct Case {
    const char* name;
    uint32_t subGroupNo;
    uint32_t memberNo;
    int counted;
  };
  const Case cases[] = {
      {"neither: not grouped", 0, 0, 0},
      {"a sub-group number alone", 3, 0, 1},
      {"a member number alone", 0, 2, 1},
      {"both", 1, 1, 1},
  };
  std::vector<ImageSignature> all(std::size(cases));
  std::vector<ImageSignature*> allRecords;
  int expected = 0;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    ImageSignature record;
    record.subGroupNo = c.subGroupNo;
    record.memberNo = c.memberNo;
    EXPECT_EQ(nearOrSameCount({&record}), c.counted);
    all[i].subGroupNo = c.subGroupNo;
    all[i].memberNo = c.memberNo;
    allRecords.push_back(&all[i]);
    expected += c.counted;
  }
  EXPECT_EQ(nearOrSameCount(allRecords), expected);
}

}  // namespace
}  // namespace vesko
