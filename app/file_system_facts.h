#pragma once
// The file-system facts of the pictures a run lists, looked up when the
// output begins (they are never stored: a link may change between runs).
#include <unordered_map>
#include <vector>

#include "facts/picture_facts.h"
#include "signature/image_signature.h"

namespace vesko {

// For every picture of `resultOrder` that has facts in `facts` and that a
// listing may show (in a sub-group, or any with `everyPicture`): whether
// its name is a symbolic link and the link's text, and its hard-link count
// (platform/link_facts.h), on up to `workers` threads (0 one per
// processor). A name that cannot be looked up keeps those facts unknown.
void addFileSystemFacts(const std::vector<ImageSignature*>& resultOrder, bool everyPicture,
                        std::unordered_map<const ImageSignature*, PictureFacts>& facts,
                        unsigned workers);

}  // namespace vesko
