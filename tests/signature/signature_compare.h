#pragma once
// Field-by-field comparison of the signature part of two records.
#include <gtest/gtest.h>

#include "signature/image_signature.h"

namespace vesko::test {

// The fields the distance reads: each one named (for the message), then the
// struct as a whole (for any field not named here).
inline void expectSameDistanceFields(const DistanceFields& a, const DistanceFields& b) {
  EXPECT_EQ(a.flatChroma, b.flatChroma);
  EXPECT_EQ(a.aspectHW, b.aspectHW);
  EXPECT_EQ(a.aspectWH, b.aspectWH);
  EXPECT_EQ(a.meanY8, b.meanY8);
  EXPECT_EQ(a.meanCb8, b.meanCb8);
  EXPECT_EQ(a.meanCr8, b.meanCr8);
  EXPECT_EQ(a.lumaMask, b.lumaMask);
  EXPECT_EQ(a.lumaFineMask, b.lumaFineMask);
  EXPECT_EQ(a.cbMask, b.cbMask);
  EXPECT_EQ(a.crMask, b.crMask);
  EXPECT_EQ(a.cellMaskTL, b.cellMaskTL);
  EXPECT_EQ(a.cellMaskTR, b.cellMaskTR);
  EXPECT_EQ(a.cellMaskBL, b.cellMaskBL);
  EXPECT_EQ(a.cellMaskBR, b.cellMaskBR);
  for (int k = 0; k < 64; ++k)
    for (int ch = 0; ch < 3; ++ch)
      EXPECT_EQ(a.blockMeans[k][ch], b.blockMeans[k][ch]) << "block " << k << " channel " << ch;
  EXPECT_TRUE(a == b);
}

inline void expectSameSignature(const ImageSignature& a, const ImageSignature& b) {
  EXPECT_EQ(a.decodedWidth, b.decodedWidth);
  EXPECT_EQ(a.decodedHeight, b.decodedHeight);
  EXPECT_EQ(a.longSide, b.longSide);
  EXPECT_EQ(a.orientedAspect, b.orientedAspect);
  EXPECT_EQ(a.lumaMask4, b.lumaMask4);
  EXPECT_EQ(a.meanY10, b.meanY10);
  EXPECT_EQ(a.meanCb10, b.meanCb10);
  EXPECT_EQ(a.meanCr10, b.meanCr10);
  expectSameDistanceFields(a, b);
}

}  // namespace vesko::test
