#pragma once
// The 8 x 8 discrete cosine transform of JPEG, in floating point: the
// transform a JPEG's coefficients are the quantized output of.
namespace vesko {

// Samples (row-major, level-shifted: 0 stands for 128) to coefficients
// (row-major: u across, v down), with JPEG's scaling (the DC coefficient is
// 8 times the mean).
void forwardDct8x8(const float samples[64], float coefficients[64]);

// The inverse: coefficients back to level-shifted samples.
void inverseDct8x8(const float coefficients[64], float samples[64]);

}  // namespace vesko
