#include "output/listings.h"

#include <cstdio>
#include <string>

#include "facts/facts_json.h"
#include "formats/format_list.h"
#include "output/listing_selection.h"
#include "output/quoting.h"
#include "platform/path_split.h"

namespace vesko {

namespace {

// A double quote or a control character would end the quoting or the line
// of a batch line and let the rest of the name run as commands.
bool unsafeInBatchLine(unsigned char c) { return c == '"' || c < 32; }

bool hasUnsafeBatchCharacter(const std::string& path) {
  for (char c : path)
    if (unsafeInBatchLine(static_cast<unsigned char>(c))) return true;
  return false;
}

std::string maskedForMessage(const std::string& path) {
  std::string shown = path;
  for (char& c : shown)
    if (unsafeInBatchLine(static_cast<unsigned char>(c))) c = '?';
  return shown;
}

// cmd expands %NAME% also between double quotes; in a batch file "%%"
// stands for one '%', so every '%' is written twice.
std::string percentsDoubled(const char* text) {
  std::string written;
  for (const char* c = text; *c != '\0'; ++c) {
    written += *c;
    if (*c == '%') written += '%';
  }
  return written;
}

void printOne(const ListingOutput& output, const ImageSignature& picture) {
  printName(output, picture.groupNo, picture.subGroupNo, picture.memberNo, picture);
}

// True when an earlier copy or move line of the listing named this file.
bool namedBefore(const ListingOutput& output, const std::string& path) {
  return output.sources != nullptr && output.sources->seenBefore(path);
}

bool isScript(const ListingOutput& output) {
  return output.batchMode == kCopyScript || output.batchMode == kMoveScript;
}

// The blank line between groups or sub-groups; JSON lines have none, every
// line being one object.
void printSeparator(const ListingOutput& output) {
  if (output.batchMode != kJsonLines) std::fputs("\n", output.out);
}

// Prints the selected pictures, each blank line where the selection puts it.
void printSelected(const std::vector<ImageSignature*>& resultOrder,
                   const std::vector<SelectedPicture>& selected, const ListingOutput& output) {
  for (const SelectedPicture& s : selected) {
    printOne(output, *resultOrder[s.position]);
    if (s.blankAfter) printSeparator(output);
  }
}

// The directory the script's new names go into: the prefix up to its last
// '/', "/" for a prefix directly below the root; empty when the prefix has
// no '/' (the current directory).
std::string scriptTargetDirectory(const std::string& prefix) {
  const size_t slash = prefix.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : prefix.substr(0, slash);
}

// A cp or mv line that leaves an existing target alone: the tests are the
// same for GNU and BSD tools (cp -n differs between them in its exit
// status), and -L also keeps a dangling link from being written through.
// The path is the file's own, with '/' between directories (portablePath).
void printScriptLine(const ListingOutput& output, const ImageSignature& picture,
                     const std::string& newName) {
  const std::string target = shellQuoted(newName);
  if (picture.path.empty()) {
    // A record without a picture has no file to copy.
    std::fprintf(output.out, "# no picture for %s\n", controlsMasked(newName).c_str());
    return;
  }
  if (namedBefore(output, picture.path)) {
    // A second mv of one file would fail and stop the script under set -e.
    std::fprintf(output.out, "# %s : same file as an earlier line\n",
                 controlsMasked(portablePath(picture.path)).c_str());
    return;
  }
  std::fprintf(output.out, "[ -e %s ] || [ -L %s ] || %s -- %s %s\n", target.c_str(),
               target.c_str(), output.batchMode == kMoveScript ? "mv" : "cp",
               shellQuoted(portablePath(picture.path)).c_str(), target.c_str());
}

// The "ref" field of a JSON line, written only when the run has reference
// files.
const char* referenceField(const ListingOutput& output, bool reference) {
  if (!output.markReferences) return "";
  return reference ? ",\"ref\":true" : ",\"ref\":false";
}

bool isMove(const ListingOutput& output) {
  return output.batchMode == kMoveBatch || output.batchMode == kMoveScript;
}

// The "keep" field of a picture that takes part in --keep; empty otherwise.
const char* keepField(const ListingOutput& output, const ImageSignature& picture) {
  if (!output.keepMarks) return "";
  const auto mark = output.keepMarks->find(&picture);
  if (mark == output.keepMarks->end()) return "";
  switch (mark->second) {
    case KeepMark::kept: return ",\"keep\":true";
    case KeepMark::notKept: return ",\"keep\":false";
    case KeepMark::neither: return ",\"keep\":null";
  }
  return "";
}

// The extension of a picture's new name: the file's own with --formats.
std::string_view newExtension(const ListingOutput& output, const ImageSignature& picture) {
  return output.nameFormats ? ownExtension(picture.path) : std::string_view(".jpg");
}

// The "format" field of a JSON line with --formats: the format the picture
// was read as, null for a record without a picture.
std::string formatField(const ListingOutput& output, const ImageSignature& picture) {
  if (!output.nameFormats) return {};
  if (picture.jpegWidth == 0) return ",\"format\":null";
  return std::string(",\"format\":\"") +
         formatName(static_cast<PictureFormat>(picture.format)) + "\"";
}

// The "facts" field of a JSON line with --facts or --keep.
std::string factsField(const ListingOutput& output, const ImageSignature& picture) {
  if (!output.facts) return {};
  const auto facts = output.facts->find(&picture);
  if (facts == output.facts->end()) return {};
  return ",\"facts\":" + factsJson(facts->second);
}

void printJsonLine(const ListingOutput& output, uint32_t groupNo, uint32_t subGroupNo,
                   uint32_t memberNo, const ImageSignature& picture) {
  // The first picture of a sub-group leads it: member 1 of a sub-group
  // with partners, member 0 of a sub-group of one.
  std::fprintf(output.out,
               "{\"group\":%u,\"subgroup\":%u,\"member\":%u,\"leader\":%s,\"path\":%s,"
               "\"width\":%u,\"height\":%u,\"size\":%u%s%s%s%s}\n",
               static_cast<unsigned>(groupNo), static_cast<unsigned>(subGroupNo),
               static_cast<unsigned>(memberNo), memberNo <= 1 ? "true" : "false",
               jsonString(portablePath(picture.path)).c_str(),
               static_cast<unsigned>(picture.jpegWidth), static_cast<unsigned>(picture.jpegHeight),
               static_cast<unsigned>(picture.fileSize), formatField(output, picture).c_str(),
               referenceField(output, picture.isReference != 0), keepField(output, picture),
               factsField(output, picture).c_str());
}

}  // namespace

bool outsideDirectoryOf(std::string_view first, std::string_view path) {
  return !path.starts_with(first.substr(0, directoryPrefixLength(first)));
}

std::string batchNewName(const std::string& prefix, uint32_t groupNo, uint32_t subGroupNo,
                         uint32_t memberNo, uint32_t width, uint32_t height,
                         std::string_view extension) {
  char newName[2048];
  // The numbers widen past five and two digits as printf widens them.
  std::snprintf(newName, sizeof newName, "%s%05u%02u-%02u-%04dx%04d%.*s", prefix.c_str(),
                static_cast<unsigned>(groupNo), static_cast<unsigned>(subGroupNo),
                static_cast<unsigned>(memberNo), static_cast<int>(width), static_cast<int>(height),
                static_cast<int>(extension.size()), extension.data());
  return newName;
}

std::string_view ownExtension(std::string_view path) {
  const size_t nameStart = path.find_last_of("/\\");
  const std::string_view name =
      nameStart == std::string_view::npos ? path : path.substr(nameStart + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot);
}

void printListingHead(const ListingOutput& output) {
  if (!isScript(output)) return;
  // set -e: a cp or mv that fails stops the script, so nothing is moved on
  // after a failure.
  std::fputs("#!/bin/sh\nset -e\n", output.out);
  const std::string directory = scriptTargetDirectory(output.prefix);
  if (!directory.empty())
    std::fprintf(output.out, "mkdir -p -- %s\n", shellQuoted(directory).c_str());
}

void printLoadError(const ListingOutput& output, const char* path, bool reference) {
  if (output.batchMode == kJsonLines) {
    std::fprintf(output.out, "{\"error\":\"file load error\",\"path\":%s%s}\n",
                 jsonString(portablePath(path)).c_str(), referenceField(output, reference));
  } else if (isScript(output)) {
    // Written as a comment, one line whatever the name holds, so that the
    // script never runs any part of it.
    std::fprintf(output.out, "# %s : file load error\n", controlsMasked(listedPath(path)).c_str());
  } else {
    std::fprintf(output.out, "%s : file load error\n", listedPath(path).c_str());
  }
}

void printName(const ListingOutput& output, uint32_t groupNo, uint32_t subGroupNo,
               uint32_t memberNo, const ImageSignature& signature) {
  FILE* const out = output.out;
  if (signature.isReference && isMove(output)) return;
  if (output.batchMode == kPlainLines) {
    std::fprintf(out, "\"%s\"\n", listedPath(signature.path).c_str());
    return;
  }
  if (output.batchMode == kJsonLines) {
    printJsonLine(output, groupNo, subGroupNo, memberNo, signature);
    return;
  }
  if (isScript(output)) {
    printScriptLine(output, signature,
                    batchNewName(output.prefix, groupNo, subGroupNo, memberNo,
                                 signature.jpegWidth, signature.jpegHeight,
                                 newExtension(output, signature)));
    return;
  }
  if (hasUnsafeBatchCharacter(signature.path)) {
    std::fprintf(output.err, "%s : file name cannot be written to a batch line\n",
                 maskedForMessage(listedPath(signature.path)).c_str());
    return;
  }
  // A longer name is cut to 2047 characters. The cut comes before the '%'
  // signs are doubled, so it never splits a "%%" pair: the batch file names
  // the file exactly as the cut name reads, and the line may carry up to
  // twice as many characters for it.
  const std::string newName = batchNewName(output.prefix, groupNo, subGroupNo, memberNo,
                                           signature.jpegWidth, signature.jpegHeight,
                                           newExtension(output, signature));
  if (namedBefore(output, signature.path)) {
    // A second move of one file would fail; a comment keeps the line's place.
    std::fprintf(out, "rem \"%s\" : same file as an earlier line\n",
                 percentsDoubled(listedPath(signature.path).c_str()).c_str());
    return;
  }
  const char* verb = output.batchMode == kMoveBatch ? "move" : "copy";
  std::fprintf(out, "%s\t\"%s\"\t\"%s\"\n", verb,
               percentsDoubled(listedPath(signature.path).c_str()).c_str(),
               percentsDoubled(newName.c_str()).c_str());
}

void printAllNames(const std::vector<ImageSignature*>& resultOrder, const ListingOutput& output) {
  printSelected(resultOrder, selectListed(resultOrder, ListingChoice::all), output);
}

void printNearNames(const std::vector<ImageSignature*>& resultOrder, const ListingOutput& output) {
  printSelected(resultOrder, selectListed(resultOrder, ListingChoice::near), output);
}

void printSameNames(const std::vector<ImageSignature*>& resultOrder, const ListingOutput& output) {
  printSelected(resultOrder, selectListed(resultOrder, ListingChoice::same), output);
}

void GroupBuffer::flush() {
  if (pictures.empty()) return;
  const std::string& first = pictures.front()->path;
  for (size_t i = 1; i < pictures.size(); ++i) {
    if (outsideDirectoryOf(first, pictures[i]->path)) {
      for (const ImageSignature* picture : pictures) printOne(output, *picture);
      printSeparator(output);
      return;
    }
  }
}

void printNotSameDirNames(const std::vector<ImageSignature*>& resultOrder, GroupBuffer& buffer) {
  // The selection sees the whole result: the buffer is left empty.
  buffer.flush();
  buffer.pictures.clear();
  printSelected(resultOrder, selectListed(resultOrder, ListingChoice::notSameDirectory),
                buffer.output);
}

}  // namespace vesko
