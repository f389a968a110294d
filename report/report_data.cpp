#include "report/report_data.h"

#include <cstdio>
#include <cstring>

#include "formats/picture_format.h"
#include "match/run_distance.h"
#include "output/listing_selection.h"
#include "output/listings.h"
#include "output/quarantine_lines.h"
#include "output/quoting.h"
#include "platform/dir_make.h"
#include "platform/file_open.h"
#include "platform/path_split.h"
#include "report/thumbnail.h"
#include "signature/distance_rules.h"

namespace vesko {

namespace {

const char* className(uint32_t distance) {
  switch (matchClassOf(distance)) {
    case MatchClass::same: return "same";
    case MatchClass::near: return "near";
    case MatchClass::weak: return "weak";
  }
  return "weak";
}

// The copy whose presence a picture's quarantine entry checks before it
// moves the picture: its unit's keeper with a keeper choice, else its
// sub-group's first picture; none for that copy itself and for a picture
// alone in its sub-group. A copy that the page's choice sets aside too may
// be gone when a later entry checks it: that entry then leaves its file in
// place, so the choice can keep more in place than it asked, never less.
std::vector<size_t> checkedCopies(const std::vector<ImageSignature*>& order, const KeepPlan* keep) {
  std::vector<size_t> checked(order.size(), kNoKeeper);
  size_t leader = 0;
  for (size_t i = 0; i < order.size(); ++i) {
    const ImageSignature& p = *order[i];
    if (i == 0 || p.groupNo != order[i - 1]->groupNo || p.subGroupNo != order[i - 1]->subGroupNo)
      leader = i;
    size_t copy = keep != nullptr && i < keep->keeperOf.size() ? keep->keeperOf[i] : kNoKeeper;
    if (copy == kNoKeeper && p.subGroupNo != 0 && p.memberNo != 0) copy = leader;
    if (copy != i) checked[i] = copy;
  }
  return checked;
}

// Whether browsers show pictures of the format when the page links to
// them: those that get no preview of their own.
bool browserShows(PictureFormat format) { return !wantsPreview(static_cast<uint8_t>(format)); }

// The bytes a listed picture counts for in the totals: its size, or what
// the run counted for a link or a second name of a file listed earlier.
uint64_t countedBytesOf(const ImageSignature& p, const ListedFacts& facts) {
  return facts.countedAs.empty() ? p.fileSize : facts.countedBytes;
}

// The pictures of a chunk as the page reads them: one named array per
// field (data.js reads them by these names), the i-th entry of each the
// chunk's i-th picture, so that a field's name is written once a chunk;
// their quarantine entries in a file of their own.
class ChunkColumns {
 public:
  explicit ChunkColumns(size_t first) : first_(first) {}

  void add(const ReportInput& input, const ListedFacts& facts, const std::string& relation,
           size_t checkedCopy) {
    const ImageSignature& p = *(*input.resultOrder)[facts.position];
    const size_t dirLength = directoryPrefixLength(p.path);
    uint32_t flags = 0;
    if (input.keep != nullptr && facts.position < input.keep->keeper.size()) {
      if (input.keep->keeper[facts.position]) flags |= 1;
      if (input.keep->setAside[facts.position]) flags |= 2;
    }
    if (p.isReference) flags |= 4;
    if (!browserShows(static_cast<PictureFormat>(p.format))) flags |= 8;
    number(group, p.groupNo);
    number(sub, p.subGroupNo);
    number(member, p.memberNo);
    text(this->relation, relation);
    text(name, std::string_view(p.path).substr(dirLength));
    text(folder, std::string_view(p.path).substr(0, dirLength));
    number(width, p.jpegWidth);
    number(height, p.jpegHeight);
    number(size, p.fileSize);
    if (facts.hasWriteTime)
      raw(time, std::to_string(facts.writeTimeSeconds));
    else
      raw(time, "null");
    text(thumb, facts.thumbnail);
    number(thumbWidth, static_cast<uint64_t>(facts.thumbWidth));
    number(thumbHeight, static_cast<uint64_t>(facts.thumbHeight));
    text(url, facts.fileUrl);
    // The references are never set aside: they carry no lines. A picture
    // without a sh line cannot be set aside (flag 16).
    QuarantineKeeper keeper;
    if (checkedCopy != kNoKeeper) {
      const ImageSignature& kept = *(*input.resultOrder)[checkedCopy];
      keeper = {kept.path, kept.fileSize};
    }
    bool withPosix = false;
    for (QuarantineShell shell : {QuarantineShell::posix, QuarantineShell::cmd}) {
      std::string entry;
      const bool ok = !p.isReference &&
                      quarantineEntry(shell, input.quarantineDir, p.path, p.fileSize,
                                      checkedCopy != kNoKeeper ? &keeper : nullptr, entry);
      if (shell == QuarantineShell::posix) withPosix = ok;
      raw(shell == QuarantineShell::posix ? lines.posix : lines.cmd,
          ok ? std::string("\"") + base64(entry) + "\"" : std::string("null"));
    }
    if (!withPosix) flags |= 16;
    number(this->flags, flags);
    text(this->facts, facts.factsLine);
    number(distance, facts.distanceToLeader);
    number(orientation, facts.orientationToLeader);
    number(counted, countedBytesOf(p, facts));
    text(countedAs, facts.countedAs);
    text(preview, facts.preview);
    number(previewWidth, static_cast<uint64_t>(facts.previewWidth));
    number(previewHeight, static_cast<uint64_t>(facts.previewHeight));
  }

  // veskoChunk(N,{"first":F,"group":[...],...}); one field a line.
  std::string text(size_t chunk) const {
    std::string out = "veskoChunk(" + std::to_string(chunk) + ",{\"first\":" + std::to_string(first_);
    const std::pair<const char*, const std::string*> fields[] = {
        {"group", &group}, {"sub", &sub}, {"member", &member}, {"relation", &relation},
        {"name", &name}, {"folder", &folder}, {"width", &width}, {"height", &height},
        {"size", &size}, {"time", &time}, {"flags", &flags}, {"thumb", &thumb},
        {"thumbWidth", &thumbWidth}, {"thumbHeight", &thumbHeight}, {"url", &url},
        {"facts", &facts}, {"distance", &distance},
        {"orientation", &orientation}, {"counted", &counted}, {"countedAs", &countedAs},
        {"preview", &preview}, {"previewWidth", &previewWidth}, {"previewHeight", &previewHeight}};
    for (const auto& [key, column] : fields)
      out += std::string(",\n\"") + key + "\":[" + *column + "]";
    out += "});\n";
    return out;
  }

  // veskoLines(N,{"first":F,"posix":[...],"cmd":[...]}); one shell a line.
  std::string linesText(size_t chunk) const {
    return "veskoLines(" + std::to_string(chunk) + ",{\"first\":" + std::to_string(first_) +
           ",\n\"posix\":[" + lines.posix + "],\n\"cmd\":[" + lines.cmd + "]});\n";
  }

 private:
  static void raw(std::string& column, const std::string& value) {
    if (!column.empty()) column += ',';
    column += value;
  }
  static void number(std::string& column, uint64_t value) { raw(column, std::to_string(value)); }
  static void text(std::string& column, std::string_view value) { raw(column, jsonString(value)); }

  size_t first_;
  std::string group, sub, member, relation, name, folder, width, height, size, time, flags,
      thumb, thumbWidth, thumbHeight, url, facts, distance, orientation, counted, countedAs,
      preview, previewWidth, previewHeight;
  // The quarantine entries, base64, kept out of the chunk: only saving
  // reads them.
  struct {
    std::string posix, cmd;
  } lines;
};

}  // namespace

std::string factsLine(const PictureFacts& f) {
  std::string line;
  const auto add = [&line](const std::string& part) {
    if (part.empty()) return;
    if (!line.empty()) line += " \u00b7 ";
    line += part;
  };
  switch (f.colour) {
    case ColourModel::grey: add("grey"); break;
    case ColourModel::rgb: add("RGB"); break;
    case ColourModel::cmyk: add("CMYK"); break;
    case ColourModel::ycck: add("YCCK"); break;
    case ColourModel::ycbcr: break;
    case ColourModel::unknown:
      if (f.formatColour != "rgb") add(f.formatColour);
      break;
  }
  if (f.quality != 0) add("q " + std::to_string(f.quality));
  if (f.progressive == Tristate::yes) add("progressive");
  if (f.damaged == Tristate::yes) add("damaged");
  if (f.recompressed == Tristate::yes) add("recompressed");
  if (f.taken.size() >= 16) {
    std::string taken = f.taken.substr(0, 16);
    taken[10] = ' ';
    add(taken);
  } else {
    add(f.taken);
  }
  if (!f.model.empty() && !f.make.empty() && f.model.rfind(f.make, 0) == 0)
    add(f.model);
  else
    add(f.make.empty() || f.model.empty() ? f.make + f.model : f.make + " " + f.model);
  if (f.link == Tristate::yes)
    add(f.linkTarget.empty() ? "link" : "link \u2192 " + f.linkTarget);
  if (f.hardLinks > 1) add(std::to_string(f.hardLinks) + " hard links");
  return line;
}

std::vector<size_t> listedPositions(const std::vector<ImageSignature*>& resultOrder,
                                    ReportListing listing) {
  const ListingChoice choice = listing == ReportListing::all    ? ListingChoice::all
                               : listing == ReportListing::same ? ListingChoice::same
                               : listing == ReportListing::near ? ListingChoice::near
                                                                : ListingChoice::notSameDirectory;
  std::vector<size_t> listed;
  for (const SelectedPicture& s : selectListed(resultOrder, choice))
    if (!resultOrder[s.position]->path.empty()) listed.push_back(s.position);
  return listed;
}

std::vector<std::string> relationsOf(const std::vector<ImageSignature*>& resultOrder) {
  std::vector<std::string> relations(resultOrder.size());
  const ImageSignature* groupFirst = nullptr;
  const ImageSignature* subFirst = nullptr;
  for (size_t i = 0; i < resultOrder.size(); ++i) {
    const ImageSignature& p = *resultOrder[i];
    if (p.subGroupNo == 0) {
      groupFirst = subFirst = nullptr;
      continue;
    }
    if (groupFirst == nullptr || groupFirst->groupNo != p.groupNo) {
      groupFirst = subFirst = &p;
      relations[i] = "leader";
      continue;
    }
    if (subFirst->subGroupNo != p.subGroupNo) {
      subFirst = &p;
      relations[i] = className(runDistance(p, *groupFirst));
    } else {
      relations[i] = className(runDistance(p, *subFirst));
    }
  }
  return relations;
}

std::string fileUrlOf(const std::string& path, const std::string& currentDir) {
  std::string full = nativePath(path.c_str());
  if (!isAbsolutePath(full)) {
    std::string base = nativePath(currentDir.c_str());
    if (!full.empty() && isDirectorySeparator(full[0]) && base.size() >= 2 && base[1] == ':')
      base.resize(2);  // a path from the root of the current drive ("\\x" on Windows)
    else if (!base.empty() && !isDirectorySeparator(base.back()))
      base += '/';
    full = base + full;
  }
  // Only a directory separator becomes '/': a '\\' of a POSIX name is
  // escaped below like any other character.
  full = portablePath(full);
  std::string url = "file://";
  // A drive path gets the empty host: file:///C:/...; "//server/share"
  // is the server as host.
  if (full.size() >= 2 && full[0] == '/' && full[1] == '/')
    full.erase(0, 2);
  else if (full.empty() || full[0] != '/')
    url += '/';
  static const char hex[] = "0123456789ABCDEF";
  // The byte must be unsigned for c >> 4 to stay within 0..15: 0xE9 gives "%E9". strchr would also
  // match a NUL, but both parts of the path were taken from C strings and hold none.
  for (unsigned char c : full) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        std::strchr("-._~/:", c) != nullptr) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += hex[c >> 4];
      url += hex[c & 15];
    }
  }
  return url;
}

std::string base64(const std::string& bytes) {
  static const char digits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = static_cast<uint8_t>(bytes[i]) << 16 |
                       static_cast<uint8_t>(bytes[i + 1]) << 8 | static_cast<uint8_t>(bytes[i + 2]);
    // No mask is needed here, as v has only 24 bits.
    out += digits[v >> 18];
    out += digits[(v >> 12) & 63];
    out += digits[(v >> 6) & 63];
    out += digits[v & 63];
  }
  const size_t rest = bytes.size() - i;
  // One or two bytes left over are padded to four digits. A lone 'M' (0x4D) makes v 0x4D0000,
  // whose top two digits are 19 and 16, giving "TQ==".
  if (rest > 0) {
    uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    out += digits[v >> 18];
    out += digits[(v >> 12) & 63];
    out += rest == 2 ? digits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::vector<DataFile> reportDataFiles(const ReportInput& input) {
  const std::vector<ImageSignature*>& order = *input.resultOrder;
  const std::vector<std::string> relations = relationsOf(order);
  const std::vector<size_t> checked = checkedCopies(order, input.keep);
  std::vector<DataFile> files(1);
  files[0].name = "d/index.js";

  // Chunks of whole groups: a sub-group's members always load together,
  // so the page can check that one of them stays.
  struct Chunk {
    size_t first, count;
    uint64_t groups;
  };
  std::vector<Chunk> chunks;
  uint64_t groups = 0;
  uint64_t asideBytes = 0;
  uint64_t asideCount = 0;
  uint32_t lastGroup = 0;
  bool any = false;
  for (size_t k = 0; k < input.listed.size(); ++k) {
    const ImageSignature& p = *order[input.listed[k].position];
    const bool newGroup = !any || p.groupNo != lastGroup || p.subGroupNo == 0;
    if (newGroup) {
      ++groups;
      if (chunks.empty() || chunks.back().count >= input.chunkPictures)
        chunks.push_back({k, 0, 0});
      ++chunks.back().groups;
    }
    ++chunks.back().count;
    any = true;
    lastGroup = p.groupNo;
    const size_t pos = input.listed[k].position;
    if (input.keep != nullptr && pos < input.keep->setAside.size() && input.keep->setAside[pos] &&
        !p.isReference) {
      asideBytes += countedBytesOf(p, input.listed[k]);
      ++asideCount;
    }
  }

  for (size_t c = 0; c < chunks.size(); ++c) {
    char name[32];
    std::snprintf(name, sizeof name, "d/c%05u.js", static_cast<unsigned>(c + 1));
    ChunkColumns columns(chunks[c].first);
    for (size_t k = chunks[c].first; k < chunks[c].first + chunks[c].count; ++k) {
      const size_t pos = input.listed[k].position;
      columns.add(input, input.listed[k], relations[pos], checked[pos]);
    }
    files.push_back({name, columns.text(c)});
    name[2] = 'q';
    files.push_back({name, columns.linesText(c)});
  }
  std::string& index = files[0].text;
  index = std::string("var veskoReport={\"id\":") + jsonString(input.reportId);
  index += std::string(",\"groups\":") + std::to_string(groups);
  index += std::string(",\"pictures\":") + std::to_string(input.listed.size());
  index += std::string(",\"asideCount\":") + std::to_string(asideCount);
  index += std::string(",\"asideBytes\":") + std::to_string(asideBytes);
  index += std::string(",\"keep\":") + (input.keep != nullptr ? "true" : "false");
  index += std::string(",\"references\":") + (input.references ? "true" : "false");
  index += std::string(",\"keepNear\":") +
           (input.keep != nullptr && input.keep->wholeGroups ? "true" : "false");
  index += std::string(",\"quarantineDir\":") + jsonString(input.quarantineDir);
  index += std::string(",\"madeIn\":") + jsonString(input.madeIn);
  index += std::string(",\"head\":[\"") + base64(quarantineHead(QuarantineShell::posix, input.quarantineDir)) +
           "\",\"" + base64(quarantineHead(QuarantineShell::cmd, input.quarantineDir)) + "\"]";
  index += std::string(",\"tail\":[\"") + base64(quarantineTail(QuarantineShell::posix, input.quarantineDir)) +
           "\",\"" + base64(quarantineTail(QuarantineShell::cmd, input.quarantineDir)) + "\"]";
  index += ",\"chunks\":[";
  for (size_t c = 0; c < chunks.size(); ++c) {
    if (c > 0) index += ",";
    index += std::string("{\"file\":\"") + files[2 * c + 1].name + "\",\"lines\":\"" +
             files[2 * c + 2].name + "\",\"first\":" +
             std::to_string(chunks[c].first) + ",\"count\":" + std::to_string(chunks[c].count) +
             ",\"groups\":" + std::to_string(chunks[c].groups) + "}";
  }
  index += "],\"unloaded\":[";
  for (size_t u = 0; u < input.unloaded.size(); ++u) {
    if (u > 0) index += ",";
    index += jsonString(input.unloaded[u]);
  }
  index += "]};\n";
  return files;
}

}  // namespace vesko
