#pragma once
// A picture's facts as one JSON object, for the "facts" field of JSON lines.
#include <string>

#include "facts/picture_facts.h"

namespace vesko {

// The object, its fields in this order: "colour", "quality", "progressive",
// "damaged", "recompressed", "taken", "make", "model", "orientation",
// "png_colour" (formatColour), "link" (the link's text for a symbolic
// link, false for a name that is none), "hard_links". A field whose value
// is unknown is left out ("{}" when nothing is known); strings are escaped
// as every JSON string of the listings is. Pure.
std::string factsJson(const PictureFacts& facts);

}  // namespace vesko
