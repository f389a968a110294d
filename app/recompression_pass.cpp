/*
 * Decides whether a run needs the recompression check, and runs it in one batch over the sub-group
 * members, storing each verdict in the picture's facts.
 */
#include "app/recompression_pass.h"

#include "facts/recompression.h"

namespace vesko {

bool recompressionCheckWanted(bool keepGiven, const std::vector<KeepRule>& rules) {
  return keepGiven && keepRulesUse(rules, KeepRuleKind::original);
}

void checkSubGroupMembers(const std::vector<ImageSignature*>& pictures,
                          std::unordered_map<const ImageSignature*, PictureFacts>& facts,
                          unsigned workers) {
  std::vector<const ImageSignature*> checked;
  std::vector<const char*> paths;
  for (const ImageSignature* picture : pictures) {
    // Pictures outside a sub-group, or without a path to read, get no verdict.
    if (picture->memberNo == 0 || picture->path.empty()) continue;
    checked.push_back(picture);
    paths.push_back(picture->path.c_str());
  }
  if (paths.empty()) return;
  const std::vector<Tristate> verdicts = checkRecompressedFiles(paths, workers);
  // Verdicts are matched to pictures by index, so checked and paths must grow together.
  for (size_t i = 0; i < checked.size(); ++i) facts[checked[i]].recompressed = verdicts[i];
}

}  // namespace vesko
