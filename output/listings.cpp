#include "output/listings.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "output/quoting.h"

namespace vesko {

namespace {

// Paths in the script and JSON forms separate directories with '/' on
// every system: the argument form's '\' is a separator (Windows takes
// either), and a POSIX shell or a script reading the JSON wants '/'.
std::string forwardSlashes(std::string_view path) {
  std::string p(path);
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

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

// Length of the directory part of a path: up to and including the last
// '/', '\' or ':'; 0 when there is none.
size_t directoryPrefixLength(const char* path) {
  size_t length = 0;
  for (size_t i = 0; path[i] != '\0'; ++i)
    if (path[i] == '/' || path[i] == '\\' || path[i] == ':') length = i + 1;
  return length;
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

bool isScript(const ListingOutput& output) {
  return output.batchMode == kCopyScript || output.batchMode == kMoveScript;
}

// The blank line between groups or sub-groups; JSON lines have none, every
// line being one object.
void printSeparator(const ListingOutput& output) {
  if (output.batchMode != kJsonLines) std::fputs("\n", output.out);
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
// The path is the file's own, '\' turned into '/'.
void printScriptLine(const ListingOutput& output, const ImageSignature& picture,
                     const std::string& newName) {
  const std::string target = shellQuoted(newName);
  if (picture.path.empty()) {
    // A record without a picture has no file to copy.
    std::fprintf(output.out, "# no picture for %s\n", controlsMasked(newName).c_str());
    return;
  }
  std::fprintf(output.out, "[ -e %s ] || [ -L %s ] || %s -- %s %s\n", target.c_str(),
               target.c_str(), output.batchMode == kMoveScript ? "mv" : "cp",
               shellQuoted(forwardSlashes(picture.path)).c_str(), target.c_str());
}

// The "keep" field of a picture that takes part in --keep; empty otherwise.
const char* keepField(const ListingOutput& output, const ImageSignature& picture) {
  if (!output.keepMarks) return "";
  const auto mark = output.keepMarks->find(&picture);
  if (mark == output.keepMarks->end()) return "";
  return mark->second ? ",\"keep\":true" : ",\"keep\":false";
}

void printJsonLine(const ListingOutput& output, uint32_t groupNo, uint16_t subGroupNo,
                   uint16_t memberNo, const ImageSignature& picture) {
  // The first picture of a sub-group leads it: member 1 of a sub-group
  // with partners, member 0 of a sub-group of one.
  std::fprintf(output.out,
               "{\"group\":%u,\"subgroup\":%u,\"member\":%u,\"leader\":%s,\"path\":%s,"
               "\"width\":%u,\"height\":%u,\"size\":%u%s}\n",
               static_cast<unsigned>(groupNo), static_cast<unsigned>(subGroupNo),
               static_cast<unsigned>(memberNo), memberNo <= 1 ? "true" : "false",
               jsonString(forwardSlashes(picture.path)).c_str(),
               static_cast<unsigned>(picture.jpegWidth), static_cast<unsigned>(picture.jpegHeight),
               static_cast<unsigned>(picture.fileSize), keepField(output, picture));
}

}  // namespace

std::string batchNewName(const std::string& prefix, uint32_t groupNo, uint16_t subGroupNo,
                         uint16_t memberNo, uint32_t width, uint32_t height) {
  char newName[2048];
  std::snprintf(newName, sizeof newName, "%s%05d%02d-%02d-%04dx%04d.jpg", prefix.c_str(),
                static_cast<int>(groupNo), static_cast<int>(subGroupNo),
                static_cast<int>(memberNo), static_cast<int>(width), static_cast<int>(height));
  return newName;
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

void printLoadError(const ListingOutput& output, const char* path) {
  if (output.batchMode == kJsonLines) {
    std::fprintf(output.out, "{\"error\":\"file load error\",\"path\":%s}\n",
                 jsonString(forwardSlashes(path)).c_str());
  } else if (isScript(output)) {
    // Written as a comment, one line whatever the name holds, so that the
    // script never runs any part of it.
    std::fprintf(output.out, "# %s : file load error\n", controlsMasked(path).c_str());
  } else {
    std::fprintf(output.out, "%s : file load error\n", path);
  }
}

void printName(const ListingOutput& output, uint32_t groupNo, uint16_t subGroupNo,
               uint16_t memberNo, const ImageSignature& signature) {
  FILE* const out = output.out;
  const char* path = signature.path.c_str();
  if (output.batchMode == kPlainLines) {
    std::fprintf(out, "\"%s\"\n", path);
    return;
  }
  if (output.batchMode == kJsonLines) {
    printJsonLine(output, groupNo, subGroupNo, memberNo, signature);
    return;
  }
  if (isScript(output)) {
    printScriptLine(output, signature,
                    batchNewName(output.prefix, groupNo, subGroupNo, memberNo,
                                 signature.jpegWidth, signature.jpegHeight));
    return;
  }
  if (hasUnsafeBatchCharacter(signature.path)) {
    std::fprintf(output.err, "%s : file name cannot be written to a batch line\n",
                 maskedForMessage(signature.path).c_str());
    return;
  }
  // A longer name is cut to 2047 characters. The cut comes before the '%'
  // signs are doubled, so it never splits a "%%" pair: the batch file names
  // the file exactly as the cut name reads, and the line may carry up to
  // twice as many characters for it.
  const std::string newName = batchNewName(output.prefix, groupNo, subGroupNo, memberNo,
                                           signature.jpegWidth, signature.jpegHeight);
  const char* verb = output.batchMode == kMoveBatch ? "move" : "copy";
  std::fprintf(out, "%s\t\"%s\"\t\"%s\"\n", verb, percentsDoubled(path).c_str(),
               percentsDoubled(newName.c_str()).c_str());
}

void printAllNames(const std::vector<ImageSignature*>& resultOrder, const ListingOutput& output) {
  for (const ImageSignature* picture : resultOrder) printOne(output, *picture);
}

void printNearNames(const std::vector<ImageSignature*>& resultOrder, const ListingOutput& output) {
  uint32_t lastGroup = 0;
  for (const ImageSignature* picture : resultOrder) {
    if (picture->subGroupNo == 0) continue;
    if (lastGroup != 0 && lastGroup != picture->groupNo) printSeparator(output);
    printOne(output, *picture);
    lastGroup = picture->groupNo;
  }
}

void printSameNames(const std::vector<ImageSignature*>& resultOrder, const ListingOutput& output) {
  uint32_t lastGroup = 0;
  uint16_t lastSubGroup = 0;
  for (const ImageSignature* picture : resultOrder) {
    if (picture->memberNo == 0) continue;
    if (lastGroup != 0 && (lastGroup != picture->groupNo || lastSubGroup != picture->subGroupNo))
      printSeparator(output);
    printOne(output, *picture);
    lastGroup = picture->groupNo;
    lastSubGroup = picture->subGroupNo;
  }
}

void GroupBuffer::flush() {
  if (pictures.empty()) return;
  const char* first = pictures.front()->path.c_str();
  const size_t length = directoryPrefixLength(first);
  for (size_t i = 1; i < pictures.size(); ++i) {
    // strncmp stops at the end of either text, so a path shorter than the
    // directory part differs.
    if (std::strncmp(first, pictures[i]->path.c_str(), length) != 0) {
      for (const ImageSignature* picture : pictures) printOne(output, *picture);
      printSeparator(output);
      return;
    }
  }
}

void printNotSameDirNames(const std::vector<ImageSignature*>& resultOrder, GroupBuffer& buffer) {
  for (const ImageSignature* picture : resultOrder) {
    if (picture->subGroupNo == 0) continue;
    if (picture->groupNo != buffer.groupNo) {
      buffer.flush();
      buffer.pictures.clear();
      buffer.groupNo = picture->groupNo;
    }
    buffer.pictures.push_back(picture);
  }
}

}  // namespace vesko
