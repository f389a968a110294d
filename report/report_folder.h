#pragma once
// Whether a folder holds nothing but what a report of the tool wrote there,
// and the marker that says what that is. The marker (kReportMarker) lists,
// after its first line, every file and folder the report wrote, one name
// relative to the report's folder a line, with '/' between folders and a
// '/' after a folder's name. A folder is taken again only when everything in
// it, at every depth, is a real file or folder (never a link) that its
// marker lists: the report's own files can then be replaced and removed
// without touching anything else. Markers of earlier versions hold the one
// line "vesko report" and list nothing; their folders are taken when they
// hold only names such a report writes.
#include <set>
#include <string>
#include <string_view>

#include "platform/own_folder.h"

namespace vesko {

// The names a report writes: the page's own files (report/page_files.h),
// the folders t/, p/ and d/, thumbnails t/NNNNNN.jpg, previews p/NNNNNN.jpg
// and data files d/index.js, d/cNNNNN.js and d/qNNNNN.js.
// The marker's own name is not among them.
bool isReportName(std::string_view name);

// The text of the marker that lists `names` (each one isReportName()).
std::string reportMarkerText(const std::set<std::string>& names);

// What a marker allows in its folder.
struct MarkerNames {
  bool everyReportName = false;  // a marker of an earlier version
  std::set<std::string> names;   // otherwise: the names it lists
  bool allows(const std::string& name) const {
    return isReportName(name) && (everyReportName || names.count(name) != 0);
  }
};

// Reads a marker's text. False when it is no marker the tool writes: an
// unknown first line, or a listed name that no report writes.
bool parseReportMarker(std::string_view text, MarkerNames& allowed);

// The outcome of looking at a folder before a report is written into it.
struct ReportFolderCheck {
  bool accepted = false;
  // When refused: why, as the refusal line puts it in parentheses.
  std::string reason;
  // When accepted: the report's names the folder holds now, the marker's
  // own name left out.
  std::set<std::string> found;
};

// Looks at everything in the open folder `top`, at every depth, links never
// followed. An empty folder is accepted with nothing found; a folder with a
// marker is accepted when every entry in it is a file or a folder the marker
// allows; anything else is refused. Nothing is changed.
ReportFolderCheck checkReportFolder(const OpenFolder& top);

// The line that refuses the folder `dir` for `reason`, newline included.
std::string reportFolderRefusal(const std::string& dir, const std::string& reason);

}  // namespace vesko
