// The rules that weigh what a picture's facts say, and the chain "best":
// which copy a sub-group keeps, and which names stay when one is a link.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keep/keep_choice.h"

namespace vesko {
namespace {

// One copy of a sub-group; unset fields are those of a plain undamaged
// colour JPEG of 100x100, 1000 bytes, nothing else known.
struct Copy {
  // The cases name the fields they set, and C++ wants those names in the order of declaration, so
  // moving a field here breaks rows such as {.bytes = 1500, .recompressed = kYes, .quality = 98}.
  std::string path = "";  // empty: a name of its own
  uint32_t side = 100;
  uint64_t bytes = 1000;
  // Unknown ranks level with undamaged, so a case that leaves this out is not decided by it.
  Tristate damaged = Tristate::unknown;
  Tristate recompressed = Tristate::unknown;
  ColourModel colour = ColourModel::ycbcr;
  // 0 means not known and ranks below any quality given.
  uint8_t quality = 0;
  bool exif = false;
  // Must not be null, because subGroup reads its first character; an empty text means no date.
  const char* taken = "";
  bool link = false;
  uint64_t fileNo = 0;  // 0: a file of its own
  int64_t time = 0;     // modification time
};

std::vector<KeepCandidate> subGroup(const std::vector<Copy>& copies) {
  std::vector<KeepCandidate> pictures;
  for (size_t i = 0; i < copies.size(); ++i) {
    const Copy& copy = copies[i];
    KeepCandidate c;
    c.groupNo = 1;
    c.subGroupNo = 1;
    c.memberNo = static_cast<uint32_t>(i + 1);
    c.path = copy.path.empty() ? std::string("p").append(std::to_string(i)).append(".jpg") : copy.path;
    // One side serves for both, so a side of 200 against 100 means 40000 pixels against 10000.
    c.width = c.height = copy.side;
    c.bytes = copy.bytes;
    c.loaded = true;
    c.hasFileNo = true;
    // The default numbers start at 100, clear of the 7 that the link test uses, so two copies are
    // one file only where a case says so.
    c.fileNo = copy.fileNo != 0 ? copy.fileNo : 100 + i;
    c.damaged = copy.damaged;
    c.recompressed = copy.recompressed;
    c.colour = copy.colour;
    c.quality = copy.quality;
    // A date counts as EXIF too. Two copies that both have a date therefore tie on the exif rule,
    // and the taken rule can decide between them.
    c.hasExif = copy.exif || copy.taken[0] != '\0';
    // Returns false for the empty text and leaves c.taken as it was, so the flag tells whether the
    // instant means anything.
    c.hasTaken = readTakenDate(copy.taken, c.taken);
    c.isLink = copy.link;
    c.writeTimeNs = copy.time;
    pictures.push_back(c);
  }
  return pictures;
}

KeepChoice chain(const char* rules) {
  KeepChoice choice;
  std::string error;
  EXPECT_TRUE(parseKeepRules(rules, choice.rules, error)) << error;
  return choice;
}

// Stops at the first keeper; a plan without one gives its size, which no case expects.
size_t keeperOf(const KeepPlan& plan) {
  for (size_t i = 0; i < plan.keeper.size(); ++i)
    if (plan.keeper[i]) return i;
  return plan.keeper.size();
}

constexpr Tristate kYes = Tristate::yes;
constexpr Tristate kNo = Tristate::no;
constexpr ColourModel kCmyk = ColourModel::cmyk;
constexpr ColourModel kGrey = ColourModel::grey;
// "best" without the original rule, as the measurement compares it.
constexpr const char* kBestWithoutOriginal = "undamaged,colour,pixels,exif,quality,taken,nolink";

TEST(KeepFacts, EachRuleAndTheBestChainKeepTheExpectedCopy) {
  struct Case {
    const char* what;
    const char* rules;
    // In result order, which matters when a chain ends in a tie.
    std::vector<Copy> copies;
    size_t keeper;
  };
  // Some of the dates need working out: 10:00:00+02:00 is 08:00:00 in UTC and so earlier than
  // 09:00:00, and .125 is earlier than .25 because fractions compare by value, not as the whole
  // numbers 125 and 25. In "best,oldest" the time 10 beats 20 before the dates are looked at,
  // since taken belongs to the tail that best puts after the last rule given.
  const Case cases[] = {
      // One rule at a time: it decides, or leaves the tie to the next.
      {"undamaged: a damaged file last", "undamaged",
       {{.damaged = kYes}, {.damaged = kNo}}, 1},
      {"undamaged: not known counts as undamaged", "undamaged",
       {{.damaged = kYes}, {}, {.damaged = kNo}}, 1},
      {"colour: cmyk before grey, colour before both", "colour",
       {{.colour = kGrey}, {.colour = kCmyk}, {.colour = ColourModel::rgb}}, 2},
      {"colour: ycck ranks with cmyk", "colour,bytes",
       {{.colour = kGrey}, {.bytes = 5, .colour = kCmyk}, {.bytes = 9, .colour = ColourModel::ycck}}, 2},
      {"colour: a model not known ranks as colour", "colour",
       {{.colour = kCmyk}, {.colour = ColourModel::unknown}}, 1},
      {"quality: higher first, unknown last", "quality",
       {{.quality = 0}, {.quality = 75}, {.quality = 92}}, 2},
      {"original: a recompressed file last", "original",
       {{.recompressed = kYes}, {.recompressed = kNo}}, 1},
      {"exif: a camera or a date first", "exif", {{}, {.exif = true}}, 1},
      {"taken: the earliest first", "taken",
       {{.taken = "2020-05-01T10:00:00"}, {.taken = "2020-05-01T09:59:59.5"}}, 1},
      {"taken: offsets compare in UTC", "taken",
       {{.taken = "2020-05-01T10:00:00+02:00"}, {.taken = "2020-05-01T09:00:00"}}, 0},
      {"taken: a fraction decides within a second", "taken",
       {{.taken = "2020-05-01T10:00:00.25"}, {.taken = "2020-05-01T10:00:00.125"}}, 1},
      {"taken: a file without a date last", "taken",
       {{}, {.taken = "2031-01-01T00:00:00"}}, 1},
      {"nolink: a link last", "nolink", {{.link = true}, {}}, 1},

      // The cases a size-only chain gets wrong, against "best".
      {"a CMYK copy larger than the original: pixels,bytes keeps it", "pixels,bytes",
       {{.bytes = 1000}, {.bytes = 1400, .colour = kCmyk}}, 1},
      {"a CMYK copy larger than the original: best keeps the original", "best",
       {{.bytes = 1000}, {.bytes = 1400, .colour = kCmyk}}, 0},
      {"a truncated copy with more pixels", "best",
       {{.side = 200, .damaged = kYes}, {.side = 100, .damaged = kNo}}, 1},
      {"a grey copy tying with its colour original", "best",
       {{.colour = kGrey}, {}}, 1},
      {"a recompressed copy of higher quality", "best",
       {{.bytes = 1500, .recompressed = kYes, .quality = 98}, {.bytes = 1000, .recompressed = kNo, .quality = 85}}, 1},
      {"the same without original keeps the copy", kBestWithoutOriginal,
       {{.bytes = 1500, .recompressed = kYes, .quality = 98}, {.bytes = 1000, .recompressed = kNo, .quality = 85}}, 0},
      {"best: a smaller copy made again is not kept", "best",
       {{.side = 100, .recompressed = kNo}, {.side = 80, .recompressed = kYes}}, 0},
      {"best: copies with the original's pixels, the one with EXIF", "best",
       {{.bytes = 900}, {.bytes = 1000, .exif = true}}, 1},
      {"best: EXIF before a higher quality", "best",
       {{.quality = 95}, {.quality = 80, .exif = true}}, 1},
      {"best: equally good copies, the one taken first", "best",
       {{.taken = "2021-03-01T10:00:00"}, {.taken = "2021-03-01T09:00:00"}}, 1},
      {"best: a damaged original loses to an undamaged copy made again", "best",
       {{.damaged = kYes}, {.recompressed = kYes}}, 1},
      {"best,path=: the prefix decides between equally good copies", "best,path=Photos/",
       {{.path = "a/x.jpg", .bytes = 2000}, {.path = "Photos/x.jpg", .bytes = 1000}}, 1},
      {"best,path=: but never before what weighs the picture", "best,path=Photos/",
       {{.path = "Photos/x.jpg", .damaged = kYes}, {.path = "a/x.jpg"}}, 1},
      {"path= first puts the prefix above all of best", "path=Photos/,best",
       {{.path = "a/x.jpg"}, {.path = "Photos/x.jpg", .colour = kGrey}}, 1},
      {"best,oldest: a rule given after best decides before its tail", "best,oldest",
       {{.taken = "2020-01-01T00:00:00", .time = 20}, {.taken = "2020-01-02T00:00:00", .time = 10}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Checks the keeper alone; which of the other names may go is left to the link test below.
    EXPECT_EQ(keeperOf(chooseKeepers(subGroup(c.copies), chain(c.rules))), c.keeper);
  }
}

// A link is a second name of its target: it shares the target's device and
// file number, and ties with it on every fact of the picture.
TEST(KeepFacts, ALinkIsNeverTheOnlyNameKeptOfATargetSetAside) {
  // Target and link share the number 7 and both keep the default device, which makes them two
  // names of one file.
  const Copy target{.path = "Photos/x.jpg", .fileNo = 7};
  const Copy link{.path = "links/x.jpg", .link = true, .fileNo = 7};
  // Gets a default file number and so is a file of its own. Neither chain below weighs bytes:
  // under "best" it ties with the target and loses by coming later in the list.
  const Copy other{.path = "old/x.jpg", .bytes = 900};
  struct Case {
    const char* what;
    const char* rules;
    std::vector<Copy> copies;
    size_t keeper;
    std::vector<uint8_t> setAside;
  };
  // In the first case nolink, the last rule of best, drops the link after all the others tie, and
  // the link stays as a name of the kept file. In the second the prefix picks the link, and now
  // the target has to stay: if it went, the kept name would point at nothing. In both, the
  // unrelated copy is the one set aside.
  const Case cases[] = {
      {"best keeps the target, not the link listed first", "best", {link, target, other}, 1,
       {0, 0, 1}},
      {"a rule that keeps the link keeps its target too", "path=links/", {target, other, link}, 2,
       {0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const KeepPlan plan = chooseKeepers(subGroup(c.copies), chain(c.rules));
    EXPECT_EQ(keeperOf(plan), c.keeper);
    EXPECT_EQ(plan.setAside, c.setAside);
  }
}

}  // namespace
}  // namespace vesko
