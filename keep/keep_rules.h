#pragma once
// The rules of --keep: which copy of a picture its sub-group keeps.
#include <string>
#include <string_view>
#include <vector>

namespace vesko {

// One rule of a --keep chain. Each rule decides only between the pictures
// that all earlier rules left tied.
enum class KeepRuleKind {
  pixels,      // more pixels first
  bytes,       // larger file first
  oldest,      // earlier modification time first
  newest,      // later modification time first
  pathPrefix,  // paths beginning with `prefix` first
  reference,   // reference files first
  undamaged,   // a file not known to be damaged first
  colour,      // ycbcr/rgb (or unknown) first, then cmyk/ycck, then grey
  quality,     // higher estimated JPEG quality first, unknown last
  original,    // a file not known to be recompressed first
  exif,        // a file with a date taken or a camera first
  taken,       // earliest date taken first, a file without one last
  nolink,      // a file that is not a symbolic link first
};

struct KeepRule {
  KeepRuleKind kind = KeepRuleKind::pixels;
  std::string prefix;  // pathPrefix only
};

// The chain that "best" stands for, in two parts: the rules that weigh the
// pictures themselves (undamaged, colour, original, pixels, exif, quality),
// then the tie-breaks between copies equally good (taken, nolink). A copy
// that kept its camera's EXIF comes before its quality is weighed, as a
// copy made again often has a higher quality and lost its EXIF.
// Rules given after "best" go between the two, so that
// "best,path=Photos/" keeps a copy in Photos/ among the equally good ones.
const std::vector<KeepRuleKind>& bestChainHead();
const std::vector<KeepRuleKind>& bestChainTail();

// Parses "RULE[,RULE...]" (pixels, bytes, oldest, newest, path=PREFIX, ref,
// undamaged, colour, quality, original, exif, taken, nolink, best). "best"
// is replaced by its head where it stands and its tail after the last rule
// given. On success fills `rules` in that order and returns true; else
// returns false with a one-line reason in `error` (no newline) and `rules`
// untouched: an empty list, an empty rule, an unknown rule, an empty prefix.
bool parseKeepRules(std::string_view text, std::vector<KeepRule>& rules, std::string& error);

// True when some rule of `rules` is of `kind`.
bool keepRulesUse(const std::vector<KeepRule>& rules, KeepRuleKind kind);

// True when `path` begins with `prefix`, any two directory separators
// counting as the same (on Windows '\' and '/'; on POSIX a '\' is a
// character of a name). Bytes are compared as they are, case included.
bool pathHasPrefix(std::string_view path, std::string_view prefix);

}  // namespace vesko
