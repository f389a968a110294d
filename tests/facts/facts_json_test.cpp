// A picture's facts as the "facts" object of JSON lines: unknown fields
// left out, every string escaped.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "facts/facts_json.h"

namespace vesko {
namespace {

// Each case compares the whole object as text, so a change in key order or spacing fails as well
// as a wrong value.
TEST(FactsJson, KnownFieldsInTheirOrderUnknownOnesLeftOut) {
  struct Case {
    const char* what;
    std::function<void(PictureFacts&)> set;
    const char* json;
  };
  const Case cases[] = {
      {"nothing known", [](PictureFacts&) {}, "{}"},
      {"every field",
       [](PictureFacts& f) {
         // The values are set in the order in which their keys are expected. Link and its target
         // are two fields but share one key.
         f.colour = ColourModel::ycbcr;
         f.quality = 92;
         f.progressive = Tristate::yes;
         f.damaged = Tristate::no;
         f.recompressed = Tristate::yes;
         f.taken = "2021-05-01T10:20:30.25+02:00";
         f.make = "Maker";
         f.model = "Model 7";
         f.orientation = 6;
         f.formatColour = "rgba";
         f.link = Tristate::yes;
         f.linkTarget = "../a.jpg";
         f.hardLinks = 2;
       },
       "{\"colour\":\"ycbcr\",\"quality\":92,\"progressive\":true,\"damaged\":false,"
       "\"recompressed\":true,\"taken\":\"2021-05-01T10:20:30.25+02:00\",\"make\":\"Maker\","
       "\"model\":\"Model 7\",\"orientation\":6,\"png_colour\":\"rgba\",\"link\":\"../a.jpg\","
       "\"hard_links\":2}"},
      {"a name that is no link",
       [](PictureFacts& f) {
         f.colour = ColourModel::cmyk;
         // "link" is false or the target's text, never true: with no link, the target is not
         // written even when it is set.
         f.link = Tristate::no;
         f.linkTarget = "ignored";
         f.hardLinks = 1;
       },
       "{\"colour\":\"cmyk\",\"link\":false,\"hard_links\":1}"},
      {"no's are written, unknowns not",
       [](PictureFacts& f) {
         f.progressive = Tristate::no;
         f.recompressed = Tristate::no;
         f.quality = 1;
       },
       "{\"quality\":1,\"progressive\":false,\"recompressed\":false}"},
      {"outside text escaped",
       [](PictureFacts& f) {
         f.make = "a\"b\\c\n";
         f.model = std::string("x\xff", 2);
         f.link = Tristate::yes;
         f.linkTarget = "</script>";
       },
       "{\"make\":\"a\\\"b\\\\c\\n\",\"model\":\"x\\udcff\",\"link\":\"</script>\"}"},
      {"a link whose text could not be read",
       [](PictureFacts& f) {
         f.colour = ColourModel::grey;
         // The empty target is still written, which tells a link with unknown text from a name
         // that is no link.
         f.link = Tristate::yes;
       },
       "{\"colour\":\"grey\",\"link\":\"\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh facts for each case, so a field it does not set stays unknown.
    PictureFacts facts;
    c.set(facts);
    EXPECT_EQ(factsJson(facts), c.json);
  }
}

}  // namespace
}  // namespace vesko
