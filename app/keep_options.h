#pragma once
// The options that choose the copy to keep and set the others aside, and
// what the driver does with them.
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "facts/picture_facts.h"
#include "keep/keep_choice.h"
#include "keep/keep_plan.h"
#include "output/quarantine_lines.h"
#include "signature/image_signature.h"

namespace vesko {

struct KeepOptions {
  bool given = false;        // --keep=RULES
  std::vector<KeepRule> rules;
  bool wholeGroups = false;  // --keep-near
  bool quarantine = false;   // --quarantine[=DIR] or --quarantine-cmd[=DIR]
  QuarantineShell shell = QuarantineShell::posix;
  std::string dir = "vesko-quarantine";
};

// Applies a long option of this family: -1 when `text` is none of them, 0
// when it was applied, 1 after a one-line message on `err` for a bad value.
int applyKeepOption(KeepOptions& options, const char* text, FILE* err);

// Once every option is read: 1 after a one-line message on `err` when the
// options do not go together (a quarantine or --keep-near without --keep,
// a quarantine with -t), else 0.
int checkKeepOptions(const KeepOptions& options, bool rewriteTimestamps, FILE* err);

// What the choice needs of the pictures of the result order; the files of
// the pictures that take part are looked up now (a symbolic link among
// them too, unless `facts` says already), and the folders above them
// searched for the quarantine marker. The facts of a picture that `facts`
// has no entry for are all unknown.
std::vector<KeepCandidate> gatherKeepCandidates(
    const std::vector<ImageSignature*>& resultOrder, bool wholeGroups,
    const std::unordered_map<const ImageSignature*, PictureFacts>& facts = {});

// The plan of the run: the rules, with reference files first when the run
// has any; with --keep-near only the members near their keeper (by the
// run's distance, orientations included) are set aside.
KeepPlan planKeepers(const std::vector<ImageSignature*>& resultOrder,
                     const std::vector<KeepCandidate>& candidates, const KeepOptions& options);

// The mark that JSON lines show for the pictures that take part.
std::unordered_map<const ImageSignature*, KeepMark> keepMarks(
    const std::vector<ImageSignature*>& resultOrder, const std::vector<KeepCandidate>& candidates,
    const KeepPlan& plan, bool wholeGroups);

// Writes the quarantine script to `out`: head, the entries of the files set
// aside in result order, tail. A name the shell cannot take is left out
// with a line on `err`.
void printQuarantine(const std::vector<KeepCandidate>& candidates, const KeepPlan& plan,
                     const KeepOptions& options, FILE* out, FILE* err);

}  // namespace vesko
