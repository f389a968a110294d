#pragma once
// The recompression check of a run: which pictures it looks at, and where
// its verdicts go.
#include <unordered_map>
#include <vector>

#include "facts/picture_facts.h"
#include "keep/keep_rules.h"
#include "signature/image_signature.h"

namespace vesko {

// True when the run needs the check: the keep rules use `original` (as
// such or through "best"). Showing the facts alone does not run it: the
// check reads every member's coefficients again, which costs about a second
// load, so --facts shows `recompressed` only when a rule asked for it.
bool recompressionCheckWanted(bool keepGiven, const std::vector<KeepRule>& rules);

// Runs the check, on up to `workers` threads, for the pictures of `pictures`
// that are members of a sub-group of two or more (a picture alone has no
// copy to be told from), and sets each one's `recompressed` fact in `facts`
// (adding the picture's entry when it has none).
void checkSubGroupMembers(const std::vector<ImageSignature*>& pictures,
                          std::unordered_map<const ImageSignature*, PictureFacts>& facts,
                          unsigned workers);

}  // namespace vesko
