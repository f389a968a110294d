#include "report/report_folder.h"

#include "report/page_files.h"

#include <vector>

#include "args/own_folders.h"
#include "platform/path_split.h"
#include "report/page_files.h"

namespace vesko {

namespace {

// The first line of a marker that lists what its report wrote, and the whole
// text of the markers earlier versions wrote.
constexpr std::string_view kMarkerHeader = "vesko report files\n";
constexpr std::string_view kOldMarker = "vesko report\n";

// A marker lists at most a million thumbnails and their data: far less than
// this.
constexpr size_t kMarkerLimit = size_t{64} << 20;

// `name` is `stem`, then at least `digits` decimal digits (the writer pads
// its numbers to that width; a larger number takes more), then `extension`.
bool isNumberedName(std::string_view name, std::string_view stem, size_t digits,
                    std::string_view extension) {
  if (name.size() < stem.size() + digits + extension.size()) return false;
  if (name.substr(0, stem.size()) != stem) return false;
  if (name.substr(name.size() - extension.size()) != extension) return false;
  const std::string_view number =
      name.substr(stem.size(), name.size() - stem.size() - extension.size());
  if (number.size() > 10) return false;
  for (const char c : number)
    if (c < '0' || c > '9') return false;
  return true;
}

// The name as a message shows it: the system's separator between folders.
std::string shownName(std::string name) {
  for (char& c : name)
    if (c == '/') c = kDirectorySeparator;
  if (!name.empty() && name.back() == kDirectorySeparator) name.pop_back();
  return name;
}

// Checks the entries of `folder`, whose names start with `prefix` within
// the report; false with the reason when one is in the way.
bool checkEntries(const OpenFolder& folder, const std::string& prefix, const MarkerNames& allowed,
                  ReportFolderCheck& check) {
  std::vector<FolderEntry> entries;
  if (!listFolder(folder, entries)) {
    check.reason = (prefix.empty() ? std::string("it") : shownName(prefix)) + " cannot be read";
    return false;
  }
  for (const FolderEntry& entry : entries) {
    if (prefix.empty() && entry.name == kReportMarker) continue;
    std::string name = prefix + entry.name;
    if (entry.kind == EntryKind::link) {
      check.reason = shownName(name) + " in it is a link";
      return false;
    }
    if (entry.kind == EntryKind::directory) name += '/';
    if ((entry.kind != EntryKind::file && entry.kind != EntryKind::directory) ||
        !allowed.allows(name)) {
      check.reason = shownName(name) + " in it is not the report's";
      return false;
    }
    check.found.insert(name);
    if (entry.kind != EntryKind::directory) continue;
    OpenFolder sub;
    if (!openSubfolder(folder, entry.name.c_str(), sub)) {
      // It was replaced since it was listed.
      check.reason = shownName(name) + " in it is not the report's";
      return false;
    }
    if (!checkEntries(sub, name, allowed, check)) return false;
  }
  return true;
}

}  // namespace

bool isReportName(std::string_view name) {
  if (name == "t/" || name == "d/" || name == "p/" || name == "d/index.js") return true;
  for (size_t k = 0; k < kPageFileCount; ++k)
    if (name == kPageFiles[k].name) return true;
  return isNumberedName(name, "t/", 6, ".jpg") || isNumberedName(name, "p/", 6, ".jpg") ||
         isNumberedName(name, "d/c", 5, ".js") || isNumberedName(name, "d/q", 5, ".js");
}

std::string reportMarkerText(const std::set<std::string>& names) {
  std::string text(kMarkerHeader);
  for (const std::string& name : names) {
    text += name;
    text += '\n';
  }
  return text;
}

bool parseReportMarker(std::string_view text, MarkerNames& allowed) {
  allowed = MarkerNames();
  if (text == kOldMarker) {
    allowed.everyReportName = true;
    return true;
  }
  if (text.substr(0, kMarkerHeader.size()) != kMarkerHeader) return false;
  text.remove_prefix(kMarkerHeader.size());
  while (!text.empty()) {
    const size_t end = text.find('\n');
    if (end == std::string_view::npos) return false;  // cut short
    const std::string_view name = text.substr(0, end);
    if (!isReportName(name)) return false;
    allowed.names.emplace(name);
    text.remove_prefix(end + 1);
  }
  return true;
}

ReportFolderCheck checkReportFolder(const OpenFolder& top) {
  ReportFolderCheck check;
  std::vector<FolderEntry> entries;
  if (!listFolder(top, entries)) {
    check.reason = "it cannot be read";
    return check;
  }
  if (entries.empty()) {
    check.accepted = true;
    return check;
  }
  EntryKind markerKind = EntryKind::missing;
  for (const FolderEntry& entry : entries)
    if (entry.name == kReportMarker) markerKind = entry.kind;
  if (markerKind == EntryKind::missing) {
    check.reason = std::string("no ") + kReportMarker + " in it";
    return check;
  }
  std::string text;
  MarkerNames allowed;
  if (markerKind == EntryKind::link) {
    check.reason = std::string(kReportMarker) + " in it is a link";
    return check;
  }
  if (markerKind != EntryKind::file || !readFileIn(top, kReportMarker, kMarkerLimit, text) ||
      !parseReportMarker(text, allowed)) {
    check.reason = std::string(kReportMarker) + " in it is not the report's";
    return check;
  }
  check.accepted = checkEntries(top, "", allowed, check);
  if (!check.accepted) check.found.clear();
  return check;
}

std::string reportFolderRefusal(const std::string& dir, const std::string& reason) {
  return "ERROR: --html: " + dir + " is not a report folder (" + reason +
         "); give a new or empty folder\n";
}

}  // namespace vesko
