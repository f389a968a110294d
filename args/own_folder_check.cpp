#include "args/own_folder_check.h"

#include "args/own_folders.h"
#include "platform/dir_make.h"
#include "platform/path_split.h"

namespace vesko {

bool holdsOwnMarker(std::string_view dirPrefix) {
  std::string path;
  for (const char* marker : {kReportMarker, kQuarantineMarker}) {
    path.assign(dirPrefix);
    path += marker;
    if (pathKind(path.c_str()) != PathKind::missing) return true;
  }
  return false;
}

std::string folderOfPrefix(std::string_view dirPrefix) {
  if (dirPrefix.empty()) return ".";
  std::string folder(dirPrefix);
  if (folder.size() > 1 && isDirectorySeparator(folder.back())) folder.pop_back();
  return folder;
}

}  // namespace vesko
