#pragma once
#include <vector>

#include "signature/image_signature.h"

namespace vesko {

// The pictures of the result order whose group holds at least one file that
// is not a reference file, in that order: a group of reference files alone
// (a reference file that matched no new file, above all) has nothing to
// tell about the new files. Without reference files, the whole order. Pure.
std::vector<ImageSignature*> groupsWithNewFiles(const std::vector<ImageSignature*>& resultOrder);

}  // namespace vesko
