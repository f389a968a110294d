#include "keep/keep_choice.h"

#include <set>
#include <string>
#include <utility>

#include "signature/distance_rules.h"

namespace vesko {

namespace {

// -1 when the rule puts `a` first, 1 when it puts `b` first, 0 on a tie.
template <typename T>
int larger(T a, T b) {
  return a > b ? -1 : a < b ? 1 : 0;
}

int flagFirst(bool a, bool b) { return a == b ? 0 : a ? -1 : 1; }

// ycbcr and rgb (and a model not known) before cmyk and ycck, before grey:
// a converted copy loses colours, an original seldom comes in print colours.
int colourRank(ColourModel model) {
  switch (model) {
    case ColourModel::cmyk:
    case ColourModel::ycck: return 1;
    case ColourModel::grey: return 2;
    case ColourModel::unknown:
    case ColourModel::ycbcr:
    case ColourModel::rgb: break;
  }
  return 0;
}

// A picture with a date taken before one without; between two dates, the
// earlier first.
int earlierTaken(const KeepCandidate& a, const KeepCandidate& b) {
  if (!a.hasTaken || !b.hasTaken) return flagFirst(a.hasTaken, b.hasTaken);
  return compareInstants(a.taken, b.taken);
}

int compareBy(const KeepRule& rule, const KeepCandidate& a, const KeepCandidate& b) {
  switch (rule.kind) {
    case KeepRuleKind::pixels:
      return larger(static_cast<uint64_t>(a.width) * a.height,
                    static_cast<uint64_t>(b.width) * b.height);
    case KeepRuleKind::bytes: return larger(a.bytes, b.bytes);
    case KeepRuleKind::oldest: return -larger(a.writeTimeNs, b.writeTimeNs);
    case KeepRuleKind::newest: return larger(a.writeTimeNs, b.writeTimeNs);
    case KeepRuleKind::pathPrefix:
      return flagFirst(pathHasPrefix(a.path, rule.prefix), pathHasPrefix(b.path, rule.prefix));
    case KeepRuleKind::reference: return flagFirst(a.isReference, b.isReference);
    case KeepRuleKind::undamaged:
      return flagFirst(a.damaged != Tristate::yes, b.damaged != Tristate::yes);
    case KeepRuleKind::colour: return -larger(colourRank(a.colour), colourRank(b.colour));
    case KeepRuleKind::quality: return larger(a.quality, b.quality);
    case KeepRuleKind::original:
      return flagFirst(a.recompressed != Tristate::yes, b.recompressed != Tristate::yes);
    case KeepRuleKind::exif: return flagFirst(a.hasExif, b.hasExif);
    case KeepRuleKind::taken: return earlierTaken(a, b);
    case KeepRuleKind::nolink: return flagFirst(!a.isLink, !b.isLink);
  }
  return 0;
}

bool sameUnit(const KeepCandidate& a, const KeepCandidate& b, bool wholeGroups) {
  return a.groupNo == b.groupNo && (wholeGroups || a.subGroupNo == b.subGroupNo);
}

}  // namespace

bool takesPartInKeep(const KeepCandidate& candidate, bool wholeGroups) {
  return wholeGroups ? candidate.subGroupNo != 0 : candidate.memberNo != 0;
}

bool keptBefore(const KeepCandidate& a, const KeepCandidate& b, const KeepChoice& choice) {
  if (choice.preferReference) {
    const int order = flagFirst(a.isReference, b.isReference);
    if (order != 0) return order < 0;
  }
  for (const KeepRule& rule : choice.rules) {
    const int order = compareBy(rule, a, b);
    if (order != 0) return order < 0;
  }
  return false;
}

KeepPlan chooseKeepers(const std::vector<KeepCandidate>& pictures, const KeepChoice& choice) {
  const size_t n = pictures.size();
  KeepPlan plan;
  plan.keeper.assign(n, 0);
  plan.setAside.assign(n, 0);
  plan.apart.assign(n, 0);
  plan.keeperOf.assign(n, kNoKeeper);
  plan.wholeGroups = choice.wholeGroups;
  std::set<std::pair<uint64_t, uint64_t>> keptFiles;  // device, file number

  for (size_t begin = 0; begin < n;) {
    if (!takesPartInKeep(pictures[begin], choice.wholeGroups)) {
      ++begin;
      continue;
    }
    // The unit's pictures stand together in result order.
    size_t end = begin + 1;
    while (end < n && takesPartInKeep(pictures[end], choice.wholeGroups) &&
           sameUnit(pictures[begin], pictures[end], choice.wholeGroups))
      ++end;
    // Only a later picture that is strictly better displaces the one
    // chosen, so ties go to the earliest in result order. A copy inside
    // a quarantine folder is never a candidate.
    size_t kept = end;
    for (size_t i = begin; i < end; ++i) {
      if (pictures[i].inQuarantine)
        plan.apart[i] = 1;
      else if (kept == end || keptBefore(pictures[i], pictures[kept], choice))
        kept = i;
    }
    if (kept == end) {
      begin = end;
      continue;
    }
    plan.keeper[kept] = 1;
    for (size_t i = begin; i < end; ++i) plan.keeperOf[i] = kept;
    if (pictures[kept].hasFileNo)
      keptFiles.insert({pictures[kept].device, pictures[kept].fileNo});
    if (pictures[kept].loaded)
      for (size_t i = begin; i < end; ++i)
        if (i != kept && pictures[i].loaded && !pictures[i].isReference && !plan.apart[i])
          plan.setAside[i] = 1;
    begin = end;
  }

  // A name of a file that a keeper also names stays: moving it would move
  // the kept file itself, or leave the keeper a link to nothing. A name
  // given twice is set aside once.
  std::set<std::string> setAsideNames;
  for (size_t i = 0; i < n; ++i) {
    if (!plan.setAside[i]) continue;
    if (pictures[i].hasFileNo && keptFiles.count({pictures[i].device, pictures[i].fileNo}) != 0)
      plan.setAside[i] = 0;
    else if (!setAsideNames.insert(pictures[i].path).second)
      plan.setAside[i] = 0;
  }
  return plan;
}

void keepOnlyNearMembers(KeepPlan& plan, const std::vector<uint32_t>& distanceToKeeper) {
  for (size_t i = 0; i < plan.keeperOf.size(); ++i) {
    if (plan.keeperOf[i] == kNoKeeper || plan.keeperOf[i] == i) continue;
    if (distanceToKeeper[i] <= kNearDistance) continue;
    plan.setAside[i] = 0;
    plan.apart[i] = 1;
  }
}

KeepMark keepMarkOf(const KeepPlan& plan, size_t position) {
  if (plan.keeper[position]) return KeepMark::kept;
  return plan.apart[position] ? KeepMark::neither : KeepMark::notKept;
}

}  // namespace vesko
