#pragma once

namespace vesko {

// The files that mark a folder as one the tool wrote. A search of the tree
// passes over a folder holding either, so that a second run never takes the
// tool's own output (thumbnails, copies set aside) for pictures of the
// library.

// Written into every review-page folder.
inline constexpr const char* kReportMarker = ".vesko-report";

// Written by a quarantine script into its folder before the first move.
inline constexpr const char* kQuarantineMarker = ".vesko-quarantine";

}  // namespace vesko
