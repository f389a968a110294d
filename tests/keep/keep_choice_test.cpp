// The keeper choice: which picture each sub-group (or group) keeps under a
// chain of rules, and which of the others a quarantine may set aside.
#include "keep/keep_choice.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "signature/distance_rules.h"

namespace vesko {
namespace {

// The case rows fill these fields by position, as {1, 1, 30} gives width, bytes and time, so a new
// field belongs at the end; one put in between would shift the values of the rows that reach past
// it.
struct Member {
  uint32_t pixels = 100;  // the width; the height is `height`
  uint64_t bytes = 1000;
  int64_t time = 50;
  std::string path = "";  // empty: a name of its own
  // A reference file may lose to the keeper, but it still stays where it is.
  bool ref = false;
  // Comes last so that rows can leave it out; with the default of 1 the width alone is the pixel
  // count. The case of equal sums sets it: 1010 x 990 = 999900 loses to 1000 x 1000 = 1000000.
  uint32_t height = 1;
};

// One sub-group of two or more pictures in result order, leader first.
std::vector<KeepCandidate> subGroup(const std::vector<Member>& members) {
  std::vector<KeepCandidate> pictures;
  for (size_t i = 0; i < members.size(); ++i) {
    KeepCandidate c;
    c.groupNo = 1;
    c.subGroupNo = 1;
    // Counts from 1, since 0 is the number mixedRun gives a picture that has no other in its
    // sub-group.
    c.memberNo = static_cast<uint32_t>(i + 1);
    c.width = members[i].pixels;
    c.height = members[i].height;
    c.bytes = members[i].bytes;
    c.writeTimeNs = members[i].time;
    // The names must differ: a path already set aside is not set aside a second time, so a shared
    // default name would change what the cases expect.
    c.path = members[i].path.empty() ? std::string("p").append(std::to_string(i))
                                     : members[i].path;
    c.isReference = members[i].ref;
    // Pictures not loaded are not set aside, and one that is the keeper holds back the rest of its
    // sub-group, so the flag has to be on for the rules alone to decide.
    c.loaded = true;
    pictures.push_back(c);
  }
  return pictures;
}

KeepChoice chain(const char* rules, bool preferReference = false) {
  KeepChoice choice;
  std::string error;
  // EXPECT and not ASSERT, because an ASSERT returns without a value and does not compile in a
  // function that returns one. A chain that does not parse fails the test here with its reason,
  // and the caller goes on.
  EXPECT_TRUE(parseKeepRules(rules, choice.rules, error)) << error;
  choice.preferReference = preferReference;
  return choice;
}

// Gives the place of the keeper, or the plan's size when there is none, which matches no place a
// case expects.
size_t keeperOf(const KeepPlan& plan) {
  size_t found = plan.keeper.size();
  for (size_t i = 0; i < plan.keeper.size(); ++i)
    if (plan.keeper[i]) {
      // found holds the size until the first keeper is met, so the comparison fails at a second
      // one; the later place is then the one returned.
      EXPECT_EQ(found, plan.keeper.size()) << "a second keeper at " << i;
      found = i;
    }
  return found;
}

TEST(KeepChoice, EachRuleDecidesOnlyBetweenThePicturesStillTied) {
  struct Case {
    const char* what;
    const char* rules;
    // Puts reference files ahead of the whole chain: under "pixels" the reference file of 2 beats
    // the plain picture of 9, and the chain then decides against the reference file of 1.
    bool preferReference;
    std::vector<Member> members;
    size_t keeper;
  };
  // A rule passes on just the pictures that tie for its best value. With "pixels,bytes" on {300,
  // 5}, {300, 9}, {100, 99}, pixels drops the third, and bytes picks the second by 9 against 5,
  // although 99 is the largest file. With "bytes" alone the third is kept. Where the last rule
  // still leaves a tie, the first in result order wins, as with the times 10, 5, 5, where place 1
  // is kept.
  const Case cases[] = {
      {"more pixels first", "pixels", false, {{100}, {300}, {200}}, 1},
      {"pixels are width times height (equal sums)", "pixels", false,
       {{1010, 1, 1, "", false, 990}, {1000, 1, 1, "", false, 1000}}, 1},
      {"pixels tie, larger file among them", "pixels,bytes", false,
       {{300, 5}, {300, 9}, {100, 99}}, 1},
      {"bytes alone", "bytes", false, {{300, 5}, {300, 9}, {100, 99}}, 2},
      {"bytes first, then pixels", "bytes,pixels", false, {{100, 9}, {300, 9}, {200, 5}}, 1},
      {"oldest", "oldest", false, {{1, 1, 30}, {1, 1, 10}, {1, 1, 20}}, 1},
      {"newest", "newest", false, {{1, 1, 30}, {1, 1, 10}, {1, 1, 20}}, 0},
      {"times before 1970 compare as times", "oldest", false, {{1, 1, 5}, {1, 1, -5}}, 1},
      {"equally old: the earliest in result order", "oldest", false,
       {{1, 1, 10}, {1, 1, 5}, {1, 1, 5}}, 1},
      {"all rules tie: the leader", "pixels,bytes,oldest", false, {{}, {}, {}}, 0},
      {"path prefix first", "path=keep/", false,
       {{1, 1, 1, "a/x.jpg"}, {1, 1, 1, "keep/x.jpg"}, {1, 1, 1, "keep/y.jpg"}}, 1},
      {"path prefix, then bytes between the matches", "path=keep/,bytes", false,
       {{1, 9, 1, "a/x.jpg"}, {1, 2, 1, "keep/x.jpg"}, {1, 3, 1, "keep/y.jpg"}}, 2},
      {"first path rule wins", "path=A/,path=B/", false,
       {{1, 1, 1, "c/x"}, {1, 1, 1, "B/x"}, {1, 1, 1, "A/x"}}, 2},
      {"the other way round", "path=B/,path=A/", false,
       {{1, 1, 1, "c/x"}, {1, 1, 1, "B/x"}, {1, 1, 1, "A/x"}}, 1},
      {"no path matches: later rules decide", "path=z/,bytes", false,
       {{1, 1, 1, "c/x"}, {1, 5, 1, "B/x"}}, 1},
      {"ref as a rule", "ref", false, {{}, {}, {1, 1, 1, "r", true}}, 2},
      {"ref as a later rule", "pixels,ref", false,
       {{9}, {1, 1, 1, "r", true}, {9, 1, 1, "r2", true}}, 2},
      {"without reference files in the run, pixels decide", "pixels", false,
       {{9}, {1, 1, 1, "r", true}}, 0},
      {"reference files first when the run has them", "pixels", true,
       {{9}, {1, 1, 1, "r", true}, {2, 1, 1, "r2", true}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const KeepPlan plan = chooseKeepers(subGroup(c.members), chain(c.rules, c.preferReference));
    EXPECT_EQ(keeperOf(plan), c.keeper);
    // The condition groups as (keeper or reference) ? 0 : 1. In the last case the reference file
    // at place 1 loses to the one at place 2 and yet stays, so only place 0 is expected to go.
    for (size_t i = 0; i < c.members.size(); ++i)
      EXPECT_EQ(plan.setAside[i], i == c.keeper || c.members[i].ref ? 0 : 1) << i;
  }
}

// A run's result order: group 1 with sub-groups 1 (two pictures) and 2
// (a picture alone), then a lone picture in group 2, then group 3 with
// one sub-group of three.
std::vector<KeepCandidate> mixedRun() {
  // The number 0 stands for "none": p2 has a sub-group but no member number, p3 has neither.
  const struct {
    uint32_t g;
    uint32_t s, m;
    uint32_t pixels;
  } rows[] = {{1, 1, 1, 10}, {1, 1, 2, 20}, {1, 2, 0, 30}, {2, 0, 0, 99},
              {3, 1, 1, 5},  {3, 1, 2, 5},  {3, 1, 3, 7}};
  std::vector<KeepCandidate> pictures;
  for (const auto& r : rows) {
    KeepCandidate c;
    c.groupNo = r.g;
    c.subGroupNo = r.s;
    c.memberNo = r.m;
    c.width = r.pixels;
    c.height = 1;
    c.loaded = true;
    // The size is read before the push, so the names p0 to p6 match the places that the tests
    // below use as indices.
    c.path = std::string("p").append(std::to_string(pictures.size()));
    pictures.push_back(c);
  }
  return pictures;
}

TEST(KeepChoice, OnlySubGroupsActUnlessWholeGroupsAreAskedFor) {
  KeepChoice choice = chain("pixels");
  KeepPlan plan = chooseKeepers(mixedRun(), choice);
  // p1 beats p0 by 20 pixels to 10, and p6 beats p4 and p5 by 7 to 5. p2, alone in its sub-group,
  // and p3, alone in its group, are neither kept nor set aside: 0 in both lists.
  EXPECT_EQ(plan.keeper, (std::vector<uint8_t>{0, 1, 0, 0, 0, 0, 1}));
  EXPECT_EQ(plan.setAside, (std::vector<uint8_t>{1, 0, 0, 0, 1, 1, 0}));

  // The near picture of group 1 has the most pixels: it is kept and both
  // same pictures go; the lone picture still takes no part.
  choice.wholeGroups = true;
  // The same pictures now compete across sub-groups, so the 30 pixels of p2 beat the 20 of p1,
  // which loses its place as keeper. Group 3 has a single sub-group and comes out as before.
  plan = chooseKeepers(mixedRun(), choice);
  EXPECT_EQ(plan.keeper, (std::vector<uint8_t>{0, 0, 1, 0, 0, 0, 1}));
  EXPECT_EQ(plan.setAside, (std::vector<uint8_t>{1, 1, 0, 0, 1, 1, 0}));
}

TEST(KeepChoice, MemberNumbersBeyondSixteenBitsTakePart) {
  // A sub-group of 65 537 pictures: the one numbered 65 536 has the most
  // pixels, so it is the keeper and every other picture is set aside.
  std::vector<Member> members(65537);
  // Place 65535 carries member number 65536, which cut to sixteen bits would be 0, the number of a
  // picture alone; it would then drop out and another picture would be kept.
  members[65535].pixels = 200;
  const KeepPlan plan = chooseKeepers(subGroup(members), chain("pixels"));
  EXPECT_EQ(keeperOf(plan), 65535u);
  size_t setAside = 0;
  for (uint8_t s : plan.setAside) setAside += s;
  // 65537 pictures less the keeper. Together with the check that the keeper itself has 0, the sum
  // shows that no other picture was left out.
  EXPECT_EQ(setAside, 65536u);
  EXPECT_EQ(plan.setAside[65535], 0);
}

TEST(KeepChoice, WhatIsNeverSetAside) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing. Each one edits a
    // fresh mixedRun, so a case sees no change made by another.
    void (*change)(std::vector<KeepCandidate>&);
    std::vector<uint8_t> keeper;
    // Both lists run from p0 to p6. In the case of the name given twice, p0 is set aside first, so
    // p5 with the same path stays although it lost to p6. In the case of the quarantined p6, p4
    // and p5 tie at 5 pixels; the earlier p4 is kept and p5 goes.
    std::vector<uint8_t> setAside;
  };
  // The sub-group of group 3: p6 (7 pixels) is kept.
  const Case cases[] = {
      {"a reference file", [](auto& p) { p[4].isReference = true; }, {0, 1, 0, 0, 0, 0, 1},
       {1, 0, 0, 0, 0, 1, 0}},
      {"a file not loaded", [](auto& p) { p[5].loaded = false; }, {0, 1, 0, 0, 0, 0, 1},
       {1, 0, 0, 0, 1, 0, 0}},
      {"anything of a sub-group whose keeper was not loaded",
       [](auto& p) { p[6].loaded = false; }, {0, 1, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 0, 0, 0}},
      {"a second name of the keeper's file",
       [](auto& p) {
         // p4 becomes another name of the file that p6 keeps, so it stays; p5 is a different file
         // and goes.
         for (size_t i : {4, 6}) {
           p[i].hasFileNo = true;
           p[i].device = 3;
           p[i].fileNo = 77;
         }
       },
       {0, 1, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 0, 1, 0}},
      {"a name of a file that another sub-group keeps",
       [](auto& p) {
         // p1 is the keeper in group 1 and p5 a loser in group 3: a name is compared with the
         // keepers of the whole run, not just with its own.
         for (size_t i : {1, 5}) {
           p[i].hasFileNo = true;
           p[i].device = 3;
           p[i].fileNo = 77;
         }
       },
       {0, 1, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 1, 0, 0}},
      {"(the same file number on another device is another file)",
       [](auto& p) {
         for (size_t i : {4, 6}) {
           p[i].hasFileNo = true;
           // The places serve as devices 4 and 6, so the shared number 77 names two files and p4
           // goes as usual. A match needs both device and number.
           p[i].device = i;
           p[i].fileNo = 77;
         }
       },
       {0, 1, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 1, 1, 0}},
      {"(two names of a file that no keeper names both go)",
       [](auto& p) {
         // Sharing a file with another loser protects nothing: p6 keeps a different file, so both
         // names may go.
         for (size_t i : {4, 5}) {
           p[i].hasFileNo = true;
           p[i].device = 3;
           p[i].fileNo = 77;
         }
       },
       {0, 1, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 1, 1, 0}},
      {"a path set aside earlier (a name given twice)",
       [](auto& p) { p[5].path = p[0].path; }, {0, 1, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 1, 0, 0}},
      {"a copy inside a quarantine folder, which is never kept either",
       [](auto& p) { p[6].inQuarantine = true; }, {0, 1, 0, 0, 1, 0, 0}, {1, 0, 0, 0, 0, 1, 0}},
      {"anything of a sub-group of copies inside quarantine folders only",
       [](auto& p) { p[0].inQuarantine = p[1].inQuarantine = true; }, {0, 0, 0, 0, 0, 0, 1},
       {0, 0, 0, 0, 1, 1, 0}},
      {"(a keeper without a file number links to nothing)",
       [](auto& p) {
         // p6 is given no file number here, so p4 with the number 0 must not count as a second
         // name of it, and it goes.
         p[4].hasFileNo = true;
         p[4].fileNo = 0;
       },
       {0, 1, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 1, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<KeepCandidate> pictures = mixedRun();
    c.change(pictures);
    const KeepPlan plan = chooseKeepers(pictures, chain("pixels"));
    EXPECT_EQ(plan.keeper, c.keeper);
    EXPECT_EQ(plan.setAside, c.setAside);
    // Without whole groups, the copies in quarantine folders are the only ones marked apart.
    for (size_t i = 0; i < pictures.size(); ++i)
      EXPECT_EQ(plan.apart[i], pictures[i].inQuarantine ? 1 : 0) << i;
  }
}

TEST(KeepChoice, WithWholeGroupsOnlyMembersNearTheirKeeperAreSetAside) {
  // Group 1 keeps p2 and group 3 keeps p6. p0 lies beyond the near class
  // from p2 (a chain joined it to the group), p1 at its bound; in group 3
  // p5 lies far from p6.
  KeepChoice choice = chain("pixels");
  choice.wholeGroups = true;
  KeepPlan plan = chooseKeepers(mixedRun(), choice);
  // Each entry is the place of the picture's keeper, and a keeper points at itself. p3 belongs to
  // no choice and has kNoKeeper.
  EXPECT_EQ(plan.keeperOf, (std::vector<size_t>{2, 2, 2, kNoKeeper, 6, 6, 6}));
  // One distance per picture, by place. The bound itself is still near, so p1 goes while p0, one
  // step beyond, stays. The 0 given for p3 has no effect, since it has no keeper to be near to.
  // The call changes the plan in place: it takes p0 and p5 out of setAside and marks them apart,
  // and leaves the keepers alone.
  keepOnlyNearMembers(plan, {kNearDistance + 1, kNearDistance, 0, 0, 5, 30, 0});
  EXPECT_EQ(plan.keeper, (std::vector<uint8_t>{0, 0, 1, 0, 0, 0, 1}));
  EXPECT_EQ(plan.setAside, (std::vector<uint8_t>{0, 1, 0, 0, 1, 0, 0}));
  EXPECT_EQ(plan.apart, (std::vector<uint8_t>{1, 0, 0, 0, 0, 1, 0}));
  // For p0, p1 and p2 in turn: apart, set aside and keeper.
  const KeepMark marks[] = {KeepMark::neither, KeepMark::notKept, KeepMark::kept};
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(keepMarkOf(plan, i), marks[i]) << i;
}

TEST(KeepChoice, NoUnitEverLosesAllItsMembers) {
  // Generated runs of sub-groups and groups with ties, links, reference
  // files and files not loaded: every unit has exactly one keeper, which
  // stays, and nothing outside the units is touched.
  std::mt19937 random(24);
  for (int round = 0; round < 300; ++round) {
    std::vector<KeepCandidate> pictures;
    const int groups = 1 + static_cast<int>(random() % 4);
    for (int g = 1; g <= groups; ++g) {
      const int subGroups = static_cast<int>(random() % 3);  // 0: a lone picture
      // Runs once even with no sub-groups, to add the lone picture.
      for (int s = 1; s <= std::max(subGroups, 1); ++s) {
        const int members = subGroups == 0 ? 1 : 1 + static_cast<int>(random() % 4);
        for (int m = 1; m <= members; ++m) {
          KeepCandidate c;
          c.groupNo = static_cast<uint32_t>(g);
          c.subGroupNo = static_cast<uint32_t>(subGroups == 0 ? 0 : s);
          c.memberNo = static_cast<uint32_t>(members == 1 ? 0 : m);
          // Three possible values for pixels, bytes and time make ties frequent, so the later
          // rules and the result order get to decide.
          c.width = static_cast<uint32_t>(random() % 3);
          c.height = 1;
          c.bytes = random() % 3;
          c.writeTimeNs = static_cast<int64_t>(random() % 3);
          c.path = random() % 2 ? "keep/x" : "x";
          c.isReference = random() % 5 == 0;
          c.loaded = random() % 6 != 0;
          c.hasFileNo = random() % 2 == 0;
          // Four numbers shared by the whole run give links within units and across them.
          c.fileNo = random() % 4;
          c.inQuarantine = random() % 7 == 0;
          pictures.push_back(c);
        }
      }
    }
    KeepChoice choice = chain(random() % 2 ? "pixels,bytes,path=keep/" : "newest,ref");
    choice.preferReference = random() % 2 == 0;
    choice.wholeGroups = random() % 2 == 0;
    const KeepPlan plan = chooseKeepers(pictures, choice);
    // ASSERT, because the loops below index both lists by picture.
    ASSERT_EQ(plan.keeper.size(), pictures.size());
    ASSERT_EQ(plan.setAside.size(), pictures.size());
    for (size_t begin = 0; begin < pictures.size();) {
      size_t end = begin + 1;
      // A picture that takes no part forms a unit of its own: with part false the loop below does
      // not extend it.
      const bool part = takesPartInKeep(pictures[begin], choice.wholeGroups);
      // The group is compared as well as the sub-group, since sub-group numbers start again at 1
      // in every group.
      while (end < pictures.size() && part &&
             takesPartInKeep(pictures[end], choice.wholeGroups) &&
             pictures[end].groupNo == pictures[begin].groupNo &&
             (choice.wholeGroups || pictures[end].subGroupNo == pictures[begin].subGroupNo))
        ++end;
      int keepers = 0, staying = 0;
      bool keepable = false;
      for (size_t i = begin; i < end; ++i) {
        keepers += plan.keeper[i];
        // Stays false for a unit made up of quarantined copies; such a unit has no keeper and need
        // not leave anything in place.
        keepable = keepable || !pictures[i].inQuarantine;
        // A copy in a quarantine folder does not count as one in place.
        staying += plan.setAside[i] == 0 && !pictures[i].inQuarantine;
        if (plan.keeper[i] || pictures[i].isReference || !pictures[i].loaded ||
            pictures[i].inQuarantine) {
          EXPECT_EQ(plan.setAside[i], 0) << round << " " << i;
        }
        if (pictures[i].inQuarantine) {
          EXPECT_EQ(plan.keeper[i], 0) << round << " " << i;
        }
        // No picture that may be kept outranks the keeper, and none before
        // it ties with it.
        for (size_t k = begin; k < end && part && !pictures[i].inQuarantine; ++k)
          if (plan.keeper[k]) {
            // Also runs with i equal to k, so the order must not rank a picture before itself.
            EXPECT_FALSE(keptBefore(pictures[i], pictures[k], choice)) << round << " " << i;
            if (i < k) {
              EXPECT_TRUE(keptBefore(pictures[k], pictures[i], choice)) << round;
            }
          }
      }
      // One keeper where the unit takes part and has a picture that may be kept, otherwise none.
      EXPECT_EQ(keepers, part && keepable ? 1 : 0) << round << " at " << begin;
      EXPECT_GE(staying, keepable ? 1 : 0) << round << " at " << begin;
      begin = end;
    }
  }
}

}  // namespace
}  // namespace vesko
