#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "facts/picture_facts.h"
#include "keep/keep_plan.h"
#include "output/batch_sources.h"
#include "signature/image_signature.h"

namespace vesko {

// The forms of a listing line (ListingOutput::batchMode).
enum ListingForm : int32_t {
  kPlainLines = 0,   // the quoted path
  kCopyBatch = 1,    // cmd.exe copy / move lines
  kMoveBatch = 2,
  kCopyScript = 3,   // POSIX shell cp / mv lines
  kMoveScript = 4,
  kJsonLines = 5,    // one JSON object per picture
};

// Where the listings write and in which form: picture names to `out`,
// names refused by batch lines to `err`; batchMode one of ListingForm, the
// batch and script lines giving new names that start with `prefix`. With
// `sources`, a copy or move line whose source is a file an earlier line of
// the listing named is written as a comment instead (the listing's own
// record of sources; not owned).
struct ListingOutput {
  FILE* out = stdout;
  FILE* err = stderr;
  int32_t batchMode = 0;
  std::string prefix = "tmp\\img";
  // The run has reference files (--ref): JSON lines say of each file
  // whether it is one ("ref"), and move lines leave reference files out.
  bool markReferences = false;
  BatchSources* sources = nullptr;
  // With --keep: whether each picture that takes part is its sub-group's
  // keeper, or neither kept nor set aside, shown in JSON lines; null or a
  // picture not in it: no mark.
  const std::unordered_map<const ImageSignature*, KeepMark>* keepMarks = nullptr;
  // --formats: new names keep the file's own extension and JSON lines carry
  // each picture's "format".
  bool nameFormats = false;
  // --facts or --keep: each picture's facts, shown as the last field of its
  // JSON line ("facts", facts/facts_json.h); null, or a picture not in it:
  // no field.
  const std::unordered_map<const ImageSignature*, PictureFacts>* facts = nullptr;
};

// The new name of a batch or script line: the prefix, the group (5 digits),
// sub-group (2), member (2) and the JPEG's width x height (4 each), then
// `extension` (".jpg" unless given); cut to 2047 characters. Pure.
std::string batchNewName(const std::string& prefix, uint32_t groupNo, uint32_t subGroupNo,
                         uint32_t memberNo, uint32_t width, uint32_t height,
                         std::string_view extension = ".jpg");

// The extension of the path's last name, its dot included and its case as
// written ("" when the name has none, or the dot begins it). Pure.
std::string_view ownExtension(std::string_view path);

// What goes before the first line of a listing: the opening lines of a
// shell script (kCopyScript, kMoveScript), nothing for the other forms.
void printListingHead(const ListingOutput& output);

// The line of a file that could not be loaded: "NAME : file load error", in
// a shell script a comment, in JSON lines an object with an "error" field
// (and, with markReferences, "ref" from `reference`).
void printLoadError(const ListingOutput& output, const char* path, bool reference = false);

// Prints one picture's line: its quoted path, a copy/move batch line, a
// cp/mv script line or a JSON object. A copy or move line whose source an
// earlier line named (ListingOutput::sources) becomes a comment:
// "rem "NAME" : same file as an earlier line" in a batch file (NAME as the
// batch line writes it), "# NAME : same file as an earlier line" in a script
// (NAME as the cp or mv line names it, control characters masked). A
// reference file gets no move line (kMoveBatch, kMoveScript): it is never
// moved.
void printName(const ListingOutput& output, uint32_t groupNo, uint32_t subGroupNo,
               uint32_t memberNo, const ImageSignature& signature);

// True when `path` does not begin with the directory prefix of `first`
// (directoryPrefixLength, by the system's rules for file names), compared
// byte for byte: the -nd listing prints a group when one of its pictures
// lies outside its first picture's prefix. A sub-directory of that prefix
// counts as inside; a first picture without a prefix holds every path. Pure.
bool outsideDirectoryOf(std::string_view first, std::string_view path);

// The listings print with printName the pictures that selectListed
// (output/listing_selection.h) chooses, with its blank lines.
void printAllNames(const std::vector<ImageSignature*>& resultOrder, const ListingOutput& output);
void printNearNames(const std::vector<ImageSignature*>& resultOrder, const ListingOutput& output);
void printSameNames(const std::vector<ImageSignature*>& resultOrder, const ListingOutput& output);

// Gathers the pictures of one group for the not-same-directory listing;
// destruction flushes the last group.
struct GroupBuffer {
  explicit GroupBuffer(const ListingOutput& output) : output(output) {}
  GroupBuffer(const GroupBuffer&) = delete;
  GroupBuffer& operator=(const GroupBuffer&) = delete;
  ~GroupBuffer() { flush(); }

  // Prints the gathered group (then a blank line) when a picture lies
  // outside the first picture's directory (outsideDirectoryOf). Does not
  // empty the buffer.
  void flush();

  const ListingOutput& output;
  std::vector<const ImageSignature*> pictures;
  uint32_t groupNo = 0;
};

// The -nd listing: prints what the buffer holds, then the result's groups
// as selectListed chooses them, through the buffer's output; the buffer is
// left empty.
void printNotSameDirNames(const std::vector<ImageSignature*>& resultOrder, GroupBuffer& buffer);

}  // namespace vesko
