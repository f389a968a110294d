#pragma once
// How the wildcard search knows a folder the tool wrote itself (the
// markers of args/own_folders.h), and how it names such a folder where it
// reports passing it over. Pure.
#include <string>
#include <string_view>

namespace vesko {

// True for an entry name that marks the tool's own folder: kReportMarker or
// kQuarantineMarker, ASCII letters regardless of case (as wildcards match
// names, and as Windows file systems compare them).
bool isOwnMarkerName(std::string_view name);

// The folder of a directory prefix as a message names it: "." for the
// current directory, otherwise the prefix without its final separator (a
// root such as "/" keeps it).
std::string folderOfPrefix(std::string_view dirPrefix);

}  // namespace vesko
