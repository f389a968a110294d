#pragma once
// Whether a folder the wildcard search is about to read is one the tool
// wrote itself (args/own_folders.h), and how such a folder is named where
// the search reports passing it over.
#include <string>
#include <string_view>

namespace vesko {

// True when the directory `dirPrefix` (a directory prefix as the expansion
// builds one: empty for the current directory, otherwise ending in its
// separator or a drive's ':') holds an entry named kReportMarker or
// kQuarantineMarker, whatever that entry is.
bool holdsOwnMarker(std::string_view dirPrefix);

// The folder of a directory prefix as a message names it: "." for the
// current directory, otherwise the prefix without its final separator (a
// root such as "/" keeps it). Pure.
std::string folderOfPrefix(std::string_view dirPrefix);

}  // namespace vesko
