#include "output/listings.h"

#include <cstdio>
#include <cstring>
#include <string>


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

}  // namespace

void printName(const ListingOutput& output, uint32_t groupNo, uint16_t subGroupNo,
               uint16_t memberNo, const ImageSignature& signature) {
  FILE* const out = output.out;
  const char* path = signature.path.c_str();
  if (output.batchMode == 0) {
    std::fprintf(out, "\"%s\"\n", path);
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
  char newName[2048];
  std::snprintf(newName, sizeof newName, "%s%05d%02d-%02d-%04dx%04d.jpg", output.prefix.c_str(),
                static_cast<int>(groupNo), static_cast<int>(subGroupNo),
                static_cast<int>(memberNo), static_cast<int>(signature.jpegWidth),
                static_cast<int>(signature.jpegHeight));
  const char* verb = output.batchMode == 2 ? "move" : "copy";
  std::fprintf(out, "%s\t\"%s\"\t\"%s\"\n", verb, percentsDoubled(path).c_str(),
               percentsDoubled(newName).c_str());
}

void printAllNames(const std::vector<ImageSignature*>& resultOrder, const ListingOutput& output) {
  for (const ImageSignature* picture : resultOrder) printOne(output, *picture);
}

void printNearNames(const std::vector<ImageSignature*>& resultOrder, const ListingOutput& output) {
  uint32_t lastGroup = 0;
  for (const ImageSignature* picture : resultOrder) {
    if (picture->subGroupNo == 0) continue;
    if (lastGroup != 0 && lastGroup != picture->groupNo) std::fputs("\n", output.out);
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
      std::fputs("\n", output.out);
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
      std::fputs("\n", output.out);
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
