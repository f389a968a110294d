#pragma once
// The keeper choice of --keep: plain data in, a plan out, no I/O.
#include <cstdint>
#include <string>
#include <vector>

#include "facts/picture_facts.h"
#include "keep/keep_plan.h"
#include "keep/keep_rules.h"
#include "keep/taken_date.h"

namespace vesko {

// What the choice knows of one picture of the result order. The driver
// fills it from the picture's record and from what the file system said of
// its file when the output began.
struct KeepCandidate {
  uint32_t groupNo = 0;
  uint32_t subGroupNo = 0;
  uint32_t memberNo = 0;
  std::string path;        // as listed
  uint32_t width = 0;      // of the JPEG: the pixels rule compares width x height
  uint32_t height = 0;
  uint64_t bytes = 0;      // file size
  int64_t writeTimeNs = 0;
  bool isReference = false;
  // The picture was decoded and its file was still there to look at: only
  // such a file is ever set aside, and a sub-group whose keeper is not
  // loaded moves nothing.
  bool loaded = false;
  // Device and file number, when the system gave them: two names of one
  // file share both.
  bool hasFileNo = false;
  uint64_t device = 0;
  uint64_t fileNo = 0;
  // The file lies inside a folder that a quarantine script marked as its
  // own: it is a copy set aside earlier, never kept and never moved again.
  bool inQuarantine = false;
  // What the picture's facts say, unknown where nothing was learnt.
  Tristate damaged = Tristate::unknown;
  Tristate recompressed = Tristate::unknown;
  // The colour model; a grey picture of another format counts as grey.
  ColourModel colour = ColourModel::unknown;
  uint8_t quality = 0;   // the estimated JPEG quality, 0 unknown
  bool hasExif = false;  // a date taken, a camera make or a model
  bool hasTaken = false;  // `taken` holds the date taken
  TakenInstant taken;
  bool isLink = false;  // the name is a symbolic link
};

struct KeepChoice {
  std::vector<KeepRule> rules;  // in the order given
  // Reference files take part in the run: the reference rule comes before
  // all the others.
  bool preferReference = false;
  // Each group (not each sub-group) keeps one picture, near ones included.
  bool wholeGroups = false;
};

// True when the picture takes part in the choice: a member of a sub-group
// of two or more; with `wholeGroups`, any picture of a group of two or more.
bool takesPartInKeep(const KeepCandidate& candidate, bool wholeGroups);

// True when `a` is to be kept rather than `b` under the rules alone (false
// when they tie on every rule).
bool keptBefore(const KeepCandidate& a, const KeepCandidate& b, const KeepChoice& choice);

// The plan for the pictures of the result order (`pictures` in that order,
// each unit's pictures standing together as grouping leaves them): in every
// unit (sub-group, or group with `wholeGroups`) the picture first under the
// rules among those not inside a quarantine folder is the keeper, the
// earliest in result order among those tied. Its other members are set
// aside, except a reference file, a picture not loaded, a file inside a
// quarantine folder (marked apart), a name of a file that some keeper is
// also a name of, and a path already set aside earlier in the order; a
// unit whose keeper is not loaded, or that has only files inside a
// quarantine folder, sets nothing aside.
KeepPlan chooseKeepers(const std::vector<KeepCandidate>& pictures, const KeepChoice& choice);

// A group joins pictures near one another in a chain, so with whole
// groups a member can lie far from its keeper. Given each picture's
// distance to its keeper (read only for a member whose plan.keeperOf names
// another picture), every member farther than the near class is left in
// place: no longer set aside, and marked apart.
void keepOnlyNearMembers(KeepPlan& plan, const std::vector<uint32_t>& distanceToKeeper);

// The mark of the picture at `position` of a plan it takes part in.
KeepMark keepMarkOf(const KeepPlan& plan, size_t position);

}  // namespace vesko
