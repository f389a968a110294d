// Reading a --keep chain, and the path prefix test of its path= rule.
#include "keep/keep_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesko {
namespace {

TEST(KeepRules, ChainsAreReadInTheOrderGiven) {
  struct Case {
    const char* text;
    std::vector<KeepRuleKind> kinds;
    std::vector<std::string> prefixes;  // of the path= rules, in order
  };
  using K = KeepRuleKind;
  const Case cases[] = {
      {"pixels", {K::pixels}, {}},
      {"pixels,bytes,oldest", {K::pixels, K::bytes, K::oldest}, {}},
      {"newest,ref", {K::newest, K::reference}, {}},
      {"path=Photos/best,path=Photos,bytes",
       {K::pathPrefix, K::pathPrefix, K::bytes},
       {"Photos/best", "Photos"}},
      // Everything after "path=" up to the next comma is the prefix.
      {"path=a=b c", {K::pathPrefix}, {"a=b c"}},
      {"undamaged,colour,quality,original,exif,taken,nolink",
       {K::undamaged, K::colour, K::quality, K::original, K::exif, K::taken, K::nolink},
       {}},
      // "best" is its head where it stands and its tail after the last rule.
      {"best",
       {K::undamaged, K::colour, K::original, K::pixels, K::exif, K::quality, K::taken,
        K::nolink},
       {}},
      {"best,path=Photos/,oldest",
       {K::undamaged, K::colour, K::original, K::pixels, K::exif, K::quality, K::pathPrefix,
        K::oldest, K::taken, K::nolink},
       {"Photos/"}},
      {"path=A/,best",
       {K::pathPrefix, K::undamaged, K::colour, K::original, K::pixels, K::exif, K::quality,
        K::taken, K::nolink},
       {"A/"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<KeepRule> rules;
    std::string error;
    ASSERT_TRUE(parseKeepRules(c.text, rules, error)) << error;
    ASSERT_EQ(rules.size(), c.kinds.size());
    std::vector<std::string> prefixes;
    for (size_t i = 0; i < rules.size(); ++i) {
      EXPECT_EQ(rules[i].kind, c.kinds[i]) << i;
      if (rules[i].kind == K::pathPrefix) prefixes.push_back(rules[i].prefix);
    }
    EXPECT_EQ(prefixes, c.prefixes);
  }
}

TEST(KeepRules, BadChainsAreRefusedWithAReasonAndLeaveTheRulesAlone) {
  struct Case {
    const char* text;
    const char* reasonPart;
  };
  const Case cases[] = {
      {"", "no rule"},
      {"pixels,", "empty rule"},
      {",pixels", "empty rule"},
      {"pixels,,bytes", "empty rule"},
      {"size", "unknown rule \"size\""},
      {"Pixels", "unknown rule \"Pixels\""},  // case matters
      {"pixels,bytes,oldestt", "unknown rule \"oldestt\""},
      {"path=", "needs a prefix"},
      {"bytes,path=", "needs a prefix"},
      {"path", "unknown rule \"path\""},
      {"color", "unknown rule \"color\""},
      {"best,", "empty rule"},
      {"x\ny", "unknown rule \"x?y\""},  // the reason stays one line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<KeepRule> rules = {{KeepRuleKind::bytes, ""}};
    std::string error;
    EXPECT_FALSE(parseKeepRules(c.text, rules, error));
    EXPECT_NE(error.find(c.reasonPart), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].kind, KeepRuleKind::bytes);
  }
}

TEST(KeepRules, PathPrefixTakesTheSystemsSeparatorsAndMatchesBytes) {
  struct Case {
    const char* path;
    const char* prefix;
    bool expected;
  };
  const Case cases[] = {
      {"Photos/a.jpg", "Photos/", true},
#ifdef _WIN32
      {"Photos\\a.jpg", "Photos/", true},  // either separator
      {"Photos/a.jpg", "Photos\\", true},
#else
      {"Photos\\a.jpg", "Photos/", false},  // a '\\' of a POSIX name is no separator
      {"Photos/a.jpg", "Photos\\", false},
#endif
      {"Photos/a.jpg", "Photos", true},  // a plain prefix, not a folder test
      {"Photos2/a.jpg", "Photos", true},
      {"photos/a.jpg", "Photos", false},  // case matters
      {"Pho", "Photos", false},
      {"a/Photos/x.jpg", "Photos", false},
      {"", "x", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pathHasPrefix(c.path, c.prefix), c.expected) << c.path << " " << c.prefix;
}

}  // namespace
}  // namespace vesko
