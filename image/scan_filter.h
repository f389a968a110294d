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
#include <cstdint>

#include "image/scan_plan.h"

namespace vesko {

// Decodes the entropy-coded data of the dropped scans of a usable plan (of
// every scan, when a kept scan has restarts) the way libjpeg's progressive
// Huffman decoder reads it, storing nothing but which coefficients are
// nonzero, and tells whether libjpeg reads it all without a warning: every
// code is in its table, every restart interval ends in the last byte before
// its marker, and the restart markers come in order with none left over.
// Throws std::bad_alloc when the nonzero flags (8 bytes a block of the
// components with refinement scans) find no memory.
bool scansDecodeCleanly(const uint8_t* bytes, const ScanPlan& plan);

}  // namespace vesko
