#pragma once
// Progressive JPEGs read for a 1/8-scale picture without the scans that
// cannot change it.
//
// At 1/8 scale libjpeg gives each component a transform of 1 x 1 or 2 x 2
// samples per block (the chroma of 4:2:0 pictures gets 2 x 2, so that it
// needs no upsampling). The 1 x 1 transform reads the DC coefficient alone,
// so the scans that carry only AC coefficients of such a component change
// nothing in the picture; libjpeg still decodes them, and in a progressive
// file they are most of its data. The reduced decode hands libjpeg the file
// without those scans, in byte spans of the original (no copy).
//
// The two decodes give the same bytes only under conditions this module
// checks, each of which rests on how libjpeg-turbo 2.1.5 decodes:
//   - Every coefficient 0..9 of every component is complete at the end (the
//     last scan that codes it has Al = 0). Otherwise libjpeg smooths the
//     blocks of the whole decode, which the reduced decode must not do (it
//     runs with block smoothing off, as the missing AC scans would make
//     libjpeg smooth).
//   - Each component's first scan is a DC scan: libjpeg takes a component's
//     quantisation table when the component first appears in a scan.
//   - Scans whose band starts at 0 are kept, DC refinements included; an AC
//     scan is left out only with all its first and refinement siblings (all
//     AC scans of the component go).
//   - No scan is one libjpeg refuses or warns about for its parameters, the
//     Huffman tables the left-out scans use are defined and sound, the file
//     has one progressive Huffman frame, at most `maxScans` scans and ends
//     with the end-of-image marker, and the walk meets only markers whose
//     layout it knows, without bytes between them.
//   - libjpeg prints the first warning of a file. The scans left out must
//     not have warned in the whole decode: their entropy-coded data is
//     decoded here, without storing anything, to make sure it ends where it
//     should, holds no bad code and its restart markers come in order
//     (scansDecodeCleanly). When a kept scan has restarts, libjpeg may carry
//     a count of skipped bytes from it to a later marker of the file, so then
//     every scan is checked.
// Arithmetic-coded files are read as they are: checking their AC scans for
// warnings means running the arithmetic decoder over them, which costs what
// libjpeg spends on them.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vesko {

// Bytes [begin, end) of a file.
struct ByteSpan {
  size_t begin = 0;
  size_t end = 0;
};

// What the walk found; anything but `usable` means the file is read as it is.
enum class ScanPlanVerdict : uint8_t {
  usable,                 // the kept spans decode to the same picture
  notProgressiveHuffman,  // another process, arithmetic coding, or not 8-bit samples
  markerLayout,           // a marker, length or byte the walk does not follow
  noEndOfImage,           // the data ends before the end-of-image marker
  tooManyScans,           // more scans than the decoder's limit
  scanParameters,         // a scan libjpeg refuses or warns about, or one without its table
  acBeforeDc,             // an AC scan of a component before its first DC scan
  incompleteProgression,  // a coefficient 0..9 of a component without all its bits
  nothingToDrop,          // no scan can be left out
};

// One Huffman table as a DHT marker defined it.
struct HuffmanTable {
  uint8_t counts[17] = {};  // counts[l]: codes of length l (1..16)
  uint8_t symbols[256] = {};
  bool decodable = false;   // libjpeg builds a decoding table from it without error
  bool dcSymbols = false;   // every symbol is at most 15, as a DC table needs
};

struct PlannedComponent {
  uint8_t id = 0;
  uint8_t h = 1;  // sampling factors
  uint8_t v = 1;
  uint32_t widthInBlocks = 0;
  uint32_t heightInBlocks = 0;
};

struct PlannedScan {
  size_t markerBegin = 0;  // the first 0xFF before the SOS code
  ByteSpan data;           // entropy-coded bytes with their restart markers
  uint8_t count = 0;       // components in the scan
  uint8_t component[4] = {};  // frame indices, in scan order
  int16_t dcTable[4] = {-1, -1, -1, -1};  // ScanPlan::tables index, -1 when undefined
  int16_t acTable[4] = {-1, -1, -1, -1};
  uint8_t ss = 0, se = 0, ah = 0, al = 0;
  uint16_t restartInterval = 0;  // MCUs, 0 without restarts
  uint64_t mcus = 0;
  bool dropped = false;
};

struct ScanPlan {
  ScanPlanVerdict verdict = ScanPlanVerdict::markerLayout;
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t maxH = 1;
  uint8_t maxV = 1;
  std::vector<PlannedComponent> components;  // in frame order
  std::vector<PlannedScan> scans;            // in file order, up to the first refusal
  std::vector<HuffmanTable> tables;          // every definition met, in file order
  std::vector<ByteSpan> kept;                // when usable: the file less the dropped scans
  int droppedScans = 0;

  bool usable() const { return verdict == ScanPlanVerdict::usable; }
};

// Walks the markers of the JPEG in bytes[0, size) without decoding any
// scan: scan data is passed over up to the next marker that is neither a
// restart marker nor a stuffed 0xFF. Bit c of `unreadAc` marks frame
// component c as one whose transform reads only its DC coefficient; the
// AC scans of those components are dropped. Files with more than
// `maxScans` scans are not planned.
ScanPlan planScans(const uint8_t* bytes, size_t size, uint32_t unreadAc, int maxScans);

// Decodes the entropy-coded data of the dropped scans of a usable plan (of
// every scan, when a kept scan has restarts) the way libjpeg's progressive
// Huffman decoder reads it, storing nothing but which coefficients are
// nonzero, and tells whether libjpeg reads it all without a warning: every
// code is in its table, every restart interval ends in the last byte before
// its marker, and the restart markers come in order with none left over.
// Throws std::bad_alloc when the nonzero flags (8 bytes a block of the
// components with refinement scans) find no memory.
bool scansDecodeCleanly(const uint8_t* bytes, const ScanPlan& plan);

// The bytes of the kept spans, one after the other: the file libjpeg reads
// in the reduced decode, for tests and checks.
std::vector<uint8_t> keptBytes(const uint8_t* bytes, const ScanPlan& plan);

}  // namespace vesko
