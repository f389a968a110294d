/*
 * Gives each colour model the fixed name that factsJson writes.
 */
#include "facts/picture_facts.h"

namespace vesko {

const char* colourModelName(ColourModel model) {
  switch (model) {
    case ColourModel::ycbcr: return "ycbcr";
    case ColourModel::rgb: return "rgb";
    case ColourModel::grey: return "grey";
    case ColourModel::cmyk: return "cmyk";
    case ColourModel::ycck: return "ycck";
    // Leaves the switch for the empty string, which textField drops from the JSON.
    case ColourModel::unknown: break;
  }
  return "";
}

}  // namespace vesko
