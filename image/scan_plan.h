#pragma once
// The marker walk of a progressive JPEG: its frame, Huffman tables and
// scans, which scans the reduced read leaves out (image/scan_filter.h says
// when that gives the full read's picture) and the byte spans it keeps.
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
  int32_t dcTable[4] = {-1, -1, -1, -1};  // ScanPlan::tables index, -1 when undefined
  int32_t acTable[4] = {-1, -1, -1, -1};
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
  // A quantization table was defined after the first scan (libjpeg takes
  // a component's table when the component first appears in a scan).
  bool quantizationAfterScan = false;

  bool usable() const { return verdict == ScanPlanVerdict::usable; }
};

// Walks the markers of the JPEG in bytes[0, size) without decoding any
// scan: scan data is passed over up to the next marker that is neither a
// restart marker nor a stuffed 0xFF. Bit c of `unreadAc` marks frame
// component c as one whose transform reads only its DC coefficient; the
// AC scans of those components are dropped. Files with more than
// `maxScans` scans are not planned.
ScanPlan planScans(const uint8_t* bytes, size_t size, uint32_t unreadAc, int maxScans);

}  // namespace vesko
