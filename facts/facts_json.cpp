/*
 * Builds the JSON object for one picture's facts by appending to a single string. factsJson fixes
 * the order of the fields, and small helpers for text, yes/no and number values drop the unknown
 * ones before field writes the rest.
 */
#include "facts/facts_json.h"

#include "output/quoting.h"

namespace vesko {

namespace {

// Appends `"name":value` with the comma that separates it from the field
// before.
void field(std::string& out, const char* name, const std::string& value) {
  // The string starts as "{", so a length above 1 means a field is already there and needs a comma
  // after it.
  if (out.size() > 1) out += ',';
  out += '"';
  out += name;
  out += "\":";
  out += value;
}

void textField(std::string& out, const char* name, const std::string& text) {
  if (!text.empty()) field(out, name, jsonString(text));
}

void yesNoField(std::string& out, const char* name, Tristate value) {
  if (value != Tristate::unknown) field(out, name, value == Tristate::yes ? "true" : "false");
}

// Taking uint32_t widens the uint8_t facts, so they print as digits.
void numberField(std::string& out, const char* name, uint32_t value) {
  if (value != 0) field(out, name, std::to_string(value));
}

}  // namespace

std::string factsJson(const PictureFacts& f) {
  std::string out = "{";
  textField(out, "colour", colourModelName(f.colour));
  numberField(out, "quality", f.quality);
  yesNoField(out, "progressive", f.progressive);
  yesNoField(out, "damaged", f.damaged);
  yesNoField(out, "recompressed", f.recompressed);
  textField(out, "taken", f.taken);
  textField(out, "make", f.make);
  textField(out, "model", f.model);
  numberField(out, "orientation", f.orientation);
  textField(out, "png_colour", f.formatColour);
  // Calls field directly, not textField, so a link with empty text still gets its field.
  if (f.link == Tristate::yes)
    field(out, "link", jsonString(f.linkTarget));
  else if (f.link == Tristate::no)
    field(out, "link", "false");
  numberField(out, "hard_links", f.hardLinks);
  out += '}';
  return out;
}

}  // namespace vesko
