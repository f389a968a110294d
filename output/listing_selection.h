#pragma once
// Which pictures a listing shows, and where its blank lines go: one choice
// that the text listings print and the review report lists. Pure.
#include <cstddef>
#include <vector>

#include "signature/image_signature.h"

namespace vesko {

// The listing's options: -a all, -s the pictures with a same partner, -nd
// the groups not all in the first picture's directory, otherwise every
// grouped picture.
enum class ListingChoice { near, same, all, notSameDirectory };

struct SelectedPicture {
  size_t position = 0;      // in result order
  bool blankAfter = false;  // the listing's blank line follows it
};

// The pictures the listing shows, in result order: all of them for `all`
// (records without a picture too); those with a sub-group (> 0) for
// `near`, a blank line between groups; those with a member number (> 0)
// for `same`, a blank line between sub-groups; for `notSameDirectory` each
// group whose pictures do not all lie in its first picture's directory
// (outsideDirectoryOf, the directory part compared as bytes), a blank line
// after each such group, the last one included.
std::vector<SelectedPicture> selectListed(const std::vector<ImageSignature*>& resultOrder,
                                          ListingChoice choice);

}  // namespace vesko
