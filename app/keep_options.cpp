/*
 * Parses the options that pick a copy to keep, then turns the run's result order into a keep plan,
 * per-picture marks or a quarantine script. Options are applied one at a time and checked together
 * once all are read. After matching, candidates are gathered, a plan is made from them, and the
 * marks or the script are derived from both. Result order, candidates and plan run in parallel:
 * index i means the same picture in each, so none may be reordered or filtered between the steps.
 */
#include "app/keep_options.h"

#include <cstring>
#include <string_view>

#include "args/own_folders.h"
#include "match/run_distance.h"
#include "output/quoting.h"
#include "platform/file_identity.h"
#include "platform/link_facts.h"
#include "platform/marked_folder.h"
#include "platform/path_split.h"

namespace vesko {

namespace {

// The option's value after "NAME=", or null when the option is NAME alone
// (`bare` then true) or another option.
bool matchOption(const char* text, const char* name, const char** value) {
  const size_t length = std::strlen(name);
  // A prefix match alone is not enough: "--keep-near" tested against "--keep" gets this far, but
  // the '-' after the prefix makes it another option. On a mismatch `*value` is left untouched.
  // "NAME=" gives an empty, non-null value, unlike NAME alone.
  if (std::strncmp(text, name, length) != 0) return false;
  if (text[length] == '\0') {
    *value = nullptr;
    return true;
  }
  if (text[length] != '=') return false;
  *value = text + length + 1;
  return true;
}

int refuse(FILE* err, const char* option, const std::string& reason) {
  std::fprintf(err, "vesko: %s: %s\n", option, reason.c_str());
  return 1;
}

// A name as the copy/move lines show one they refuse.
std::string shownName(const std::string& path) {
  std::string shown = controlsMasked(path);
  for (char& c : shown)
    if (c == '"') c = '?';
  return shown;
}

// The facts the rules weigh. A picture of another format that tells of
// grey pixels counts as grey.
void takeFacts(const PictureFacts& facts, KeepCandidate& c) {
  c.damaged = facts.damaged;
  c.recompressed = facts.recompressed;
  c.colour = facts.colour;
  // rfind with position 0 can match only at the start, so this is a prefix test: "grey" followed
  // by anything counts.
  if (c.colour == ColourModel::unknown && facts.formatColour.rfind("grey", 0) == 0)
    c.colour = ColourModel::grey;
  c.quality = facts.quality;
  c.hasExif = !facts.taken.empty() || !facts.make.empty() || !facts.model.empty();
  c.hasTaken = readTakenDate(facts.taken, c.taken);
  c.isLink = facts.link == Tristate::yes;
}

const char* quarantineOption(QuarantineShell shell) {
  return shell == QuarantineShell::cmd ? "--quarantine-cmd" : "--quarantine";
}

}  // namespace

int applyKeepOption(KeepOptions& options, const char* text, FILE* err) {
  const char* value = nullptr;
  if (matchOption(text, "--keep", &value)) {
    std::string error;
    if (!parseKeepRules(value ? value : "", options.rules, error))
      return refuse(err, "--keep", error);
    options.given = true;
    return 0;
  }
  if (std::strcmp(text, "--keep-near") == 0) {
    options.wholeGroups = true;
    return 0;
  }
  // The short-circuit matters: the second match runs only if the first failed, so `value` belongs
  // to whichever option matched.
  const bool posix = matchOption(text, "--quarantine", &value);
  if (posix || matchOption(text, "--quarantine-cmd", &value)) {
    const QuarantineShell shell = posix ? QuarantineShell::posix : QuarantineShell::cmd;
    const char* option = quarantineOption(shell);
    // The default name stands in only for the bare option; "--quarantine=" yields an empty name
    // and is refused below.
    const std::string dir = value ? value : "vesko-quarantine";
    if (dir.empty()) return refuse(err, option, "the folder name is empty");
    if (!quarantineNameSafe(shell, dir))
      return refuse(err, option, "the folder name cannot be written to a batch file");
    // Stored only after both checks, so a refused value leaves the options unchanged. When the
    // option is repeated, the last shell and folder win.
    options.quarantine = true;
    options.shell = shell;
    options.dir = dir;
    return 0;
  }
  return -1;
}

int checkKeepOptions(const KeepOptions& options, bool rewriteTimestamps, FILE* err) {
  if (options.given) {
    if (options.quarantine && rewriteTimestamps)
      return refuse(err, quarantineOption(options.shell), "cannot be given with -t");
    return 0;
  }
  if (options.quarantine)
    return refuse(err, quarantineOption(options.shell), "needs --keep=RULES");
  if (options.wholeGroups) return refuse(err, "--keep-near", "needs --keep=RULES");
  return 0;
}

std::vector<KeepCandidate> gatherKeepCandidates(
    const std::vector<ImageSignature*>& resultOrder, bool wholeGroups,
    const std::unordered_map<const ImageSignature*, PictureFacts>& facts) {
  // One slot per picture, even for those skipped below, which keeps the indices aligned with
  // `resultOrder`.
  std::vector<KeepCandidate> candidates(resultOrder.size());
  std::unordered_map<std::string, bool> markedFolders;
  for (size_t i = 0; i < resultOrder.size(); ++i) {
    const ImageSignature& picture = *resultOrder[i];
    KeepCandidate& c = candidates[i];
    c.groupNo = picture.groupNo;
    c.subGroupNo = picture.subGroupNo;
    c.memberNo = picture.memberNo;
    c.path = picture.path;
    c.width = picture.jpegWidth;
    c.height = picture.jpegHeight;
    c.isReference = picture.isReference != 0;
    // A record without a picture has no path; only the files that take
    // part are looked at.
    if (picture.path.empty() || !takesPartInKeep(c, wholeGroups)) continue;
    const auto known = facts.find(&picture);
    if (known != facts.end()) takeFacts(known->second, c);
    // Must follow takeFacts, which sets isLink to false for an unknown link state; the look-up
    // here replaces that guess.
    if (known == facts.end() || known->second.link == Tristate::unknown)
      c.isLink = linkFactsOf(picture.path.c_str()).symbolicLink;
    // The folders above a file are looked at once for all the files of
    // its folder.
    const std::string folder = picture.path.substr(0, directoryPrefixLength(picture.path));
    const auto marked = markedFolders.find(folder);
    // The first file met in a folder decides for the rest: with a/1.jpg and a/2.jpg, only a/1.jpg
    // causes a search, and the second reads the stored answer.
    c.inQuarantine = marked != markedFolders.end()
                         ? marked->second
                         : (markedFolders[folder] =
                                insideMarkedFolder(picture.path.c_str(), kQuarantineMarker));
    FileIdentity id;
    // A file that fails here stays in the list with its group numbers and facts, but `loaded` is
    // not set and its size and time are not filled in.
    if (!regularFileIdentity(picture.path.c_str(), id)) continue;
    c.loaded = true;
    c.bytes = id.size;
    c.writeTimeNs = id.writeTimeNs;
    c.hasFileNo = id.hasFileNo;
    c.device = id.device;
    c.fileNo = id.fileNo;
  }
  return candidates;
}

KeepPlan planKeepers(const std::vector<ImageSignature*>& resultOrder,
                     const std::vector<KeepCandidate>& candidates, const KeepOptions& options) {
  KeepChoice choice;
  choice.rules = options.rules;
  choice.wholeGroups = options.wholeGroups;
  // One reference file anywhere in the run turns the preference on for every group.
  for (const KeepCandidate& c : candidates)
    if (c.isReference) choice.preferReference = true;
  KeepPlan plan = chooseKeepers(candidates, choice);
  if (options.wholeGroups) {
    // Distances can be measured only once the keepers are known. Keepers and pictures without one
    // stay at 0, and the kNoKeeper test comes first because that value must not be used as an
    // index.
    std::vector<uint32_t> distances(candidates.size(), 0);
    for (size_t i = 0; i < candidates.size(); ++i) {
      const size_t keeper = plan.keeperOf[i];
      if (keeper != kNoKeeper && keeper != i)
        distances[i] = runDistance(*resultOrder[i], *resultOrder[keeper]);
    }
    keepOnlyNearMembers(plan, distances);
  }
  return plan;
}

std::unordered_map<const ImageSignature*, KeepMark> keepMarks(
    const std::vector<ImageSignature*>& resultOrder, const std::vector<KeepCandidate>& candidates,
    const KeepPlan& plan, bool wholeGroups) {
  std::unordered_map<const ImageSignature*, KeepMark> marks;
  // Pictures that take no part get no map entry, so a reader must look marks up with find rather
  // than assume one exists.
  for (size_t i = 0; i < resultOrder.size(); ++i)
    if (takesPartInKeep(candidates[i], wholeGroups)) marks[resultOrder[i]] = keepMarkOf(plan, i);
  return marks;
}

void printQuarantine(const std::vector<KeepCandidate>& candidates, const KeepPlan& plan,
                     const KeepOptions& options, FILE* out, FILE* err) {
  // Head and tail are written even when nothing is set aside, so the script is complete in that
  // case too.
  std::fputs(quarantineHead(options.shell, options.dir).c_str(), out);
  std::string entry;
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (!plan.setAside[i]) continue;
    // A file set aside always has a keeper: its unit's, which stays.
    const KeepCandidate& kept = candidates[plan.keeperOf[i]];
    const QuarantineKeeper keeper{kept.path, kept.bytes};
    // The keeper's path and size go in with the file's own, both as gathered earlier. A refused
    // name skips just that file, and the loop goes on.
    if (quarantineEntry(options.shell, options.dir, candidates[i].path, candidates[i].bytes,
                        &keeper, entry))
      std::fputs(entry.c_str(), out);
    else
      std::fprintf(err, "%s : file name cannot be written to a batch line\n",
                   shownName(candidates[i].path).c_str());
  }
  std::fputs(quarantineTail(options.shell, options.dir).c_str(), out);
}

}  // namespace vesko
