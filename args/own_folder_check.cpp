/*
 * Compares entry names with the two marker names and turns a directory prefix into a folder name
 * for messages.
 */
#include "args/own_folder_check.h"

#include <algorithm>

#include "args/own_folders.h"
#include "platform/path_split.h"

namespace vesko {

namespace {

bool equalFoldingCase(std::string_view a, std::string_view b) {
  const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // The sizes are compared first because std::equal reads as many characters of b as a holds.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return fold(x) == fold(y); });
}

}  // namespace

bool isOwnMarkerName(std::string_view name) {
  return equalFoldingCase(name, kReportMarker) || equalFoldingCase(name, kQuarantineMarker);
}

std::string folderOfPrefix(std::string_view dirPrefix) {
  if (dirPrefix.empty()) return ".";
  std::string folder(dirPrefix);
  // One separator goes: "a/b/" gives "a/b".
  if (folder.size() > 1 && isDirectorySeparator(folder.back())) folder.pop_back();
  return folder;
}

}  // namespace vesko
