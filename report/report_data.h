#pragma once
// What the report's page reads: the listed pictures with everything it
// shows, split into script files that the page loads one after another,
// and the quarantine lines it chooses among, in files of their own that it
// reads only to save a script. Pure: the file facts come in.
#include <cstdint>
#include <string>
#include <vector>

#include "facts/picture_facts.h"
#include "keep/keep_plan.h"
#include "signature/image_signature.h"

namespace vesko {

// Which pictures a listing shows (the text listing's options).
enum class ReportListing { near, same, all, notSameDirectory };

// Positions in result order of the pictures the listing would print, in
// that order: -a all, -s those with a same partner (member > 0), -nd the
// groups not all in the first picture's directory, otherwise every grouped
// picture (sub-group > 0). Records without a picture are never listed.
std::vector<size_t> listedPositions(const std::vector<ImageSignature*>& resultOrder,
                                    ReportListing listing);

// The facts about a listed picture that come from outside the records.
struct ListedFacts {
  size_t position = 0;          // in result order
  std::string thumbnail;        // file within the report, "" when none was made
  int thumbWidth = 0;
  int thumbHeight = 0;
  int64_t writeTimeSeconds = 0; // Unix time
  bool hasWriteTime = false;
  std::string fileUrl;          // file: URL of the original
  std::string factsLine;        // factsLine() of the picture's facts, "" when none
  // The run's distance to the group's first picture (0 for that picture),
  // and the orientation (signature/orientations.h, 1 upright) in which the
  // two match when the run compared every orientation (-r), numbered as the
  // EXIF orientation tag is; 1 otherwise.
  uint32_t distanceToLeader = 0;
  uint8_t orientationToLeader = 1;
  // The bytes the file counts for in the totals of what is set aside: its
  // size, or 0 for a symbolic link and for a second name of a file listed
  // earlier, `countedAs` saying which ("", "link", "hard link").
  uint64_t countedBytes = 0;
  std::string countedAs;
  // A larger preview, for a format that browsers cannot show, for the
  // compare view (a file within the report, at most 1600 px a side); "" when
  // none was made.
  std::string preview;
  int previewWidth = 0;
  int previewHeight = 0;
};

// A picture's facts as the one short line its card shows, the facts that
// set a copy apart, " \u00b7 " between them: the colour model when it is not
// the usual one ("grey", "RGB", "CMYK", "YCCK"; otherwise the format's own
// colour, "palette", "grey+alpha" and the like, when not "rgb"), "q N",
// "progressive", "damaged", "recompressed", the date taken as
// "YYYY-MM-DD HH:MM", the camera (make and model, the make left out when
// the model begins with it), "link \u2192 TEXT" (or "link" when its text is
// unknown) and "N hard links" for more than one. "" when none is known.
// Pure.
std::string factsLine(const PictureFacts& facts);

// How close a listed picture stands: "same", "near" or "weak" to its
// sub-group's first picture, or for a sub-group's first picture to its
// group's first picture; "leader" for a group's first picture; "" for a
// picture in no group.
std::vector<std::string> relationsOf(const std::vector<ImageSignature*>& resultOrder);

// The file: URL of a path as the run named it, relative paths taken from
// `currentDir`: every byte but letters, digits, "-._~/:" percent-encoded.
std::string fileUrlOf(const std::string& path, const std::string& currentDir);

// Standard base64 with padding.
std::string base64(const std::string& bytes);

struct ReportInput {
  const std::vector<ImageSignature*>* resultOrder = nullptr;
  std::vector<ListedFacts> listed;           // in listing order
  const KeepPlan* keep = nullptr;            // null without a keeper choice
  bool references = false;                   // the run had reference files
  std::string quarantineDir;
  std::string madeIn;                        // the folder the run was made in, in full
  std::vector<std::string> unloaded;         // paths that could not be loaded
  std::string reportId;                      // keys the page's stored choice
  size_t chunkPictures = 1000;               // pictures a data file holds (whole groups)
};

// The data files: "d/index.js" first, then for each chunk "d/cNNNNN.js",
// its pictures, and "d/qNNNNN.js", their quarantine entries.
struct DataFile {
  std::string name;
  std::string text;
};
std::vector<DataFile> reportDataFiles(const ReportInput& input);

}  // namespace vesko
