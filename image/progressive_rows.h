#pragma once
// The first rows of blocks of a progressive JPEG's first component without
// reading the rest of the file's scans.
//
// Every scan of a progressive file covers the whole picture, so libjpeg's
// jpeg_read_coefficients decodes all of each scan before the first rows of
// blocks are complete. Here each scan that codes the first component is
// decoded only up to the end of the rows asked for, its coefficients kept
// as libjpeg keeps them; the scans of the other components are passed over.
// The entropy decoding follows libjpeg-turbo 2.1.5's progressive Huffman
// decoder (image/entropy_reader.h reads the bits and codes).
#include <cstddef>
#include <cstdint>

#include "image/jpeg_coefficients.h"

namespace vesko {

// Fills out.blocks, widthInBlocks and heightInBlocks (= rows) with the
// first `rows` block rows of frame component 0 of the progressive
// Huffman-coded JPEG in bytes[0, size), exactly as jpeg_read_coefficients
// leaves them; out.steps is not touched. False (out unspecified) whenever
// the file is one to leave to libjpeg: not a progressive Huffman file the
// marker walk of image/scan_plan.h follows to its end (a file cut short,
// arithmetic coding, more than maxScans scans, scan parameters libjpeg
// refuses or warns about, a Huffman table missing or unsound, more scan
// work than libjpeg's read is allowed), a
// quantization table defined after the first scan, rows not fewer than the
// component's, or entropy data up to those rows that libjpeg would warn
// about (a bad code, data ending early, a restart interval ending off its
// last byte or its marker out of order). Data past the rows is not looked
// at, beyond the walk's search for each scan's end. Throws std::bad_alloc
// when the rows find no memory.
bool readProgressiveFirstRows(const uint8_t* bytes, size_t size, uint32_t rows, int maxScans,
                              ComponentCoefficients& out);

}  // namespace vesko
