#include "facts/block_dct.h"

#include <cmath>

namespace vesko {

namespace {

// basis[u][x] = c(u) / 2 * cos((2x + 1) u pi / 16), c(0) = 1 / sqrt(2): the
// orthonormal one-dimensional transform, whose square is JPEG's 2-D one.
struct Basis {
  float m[8][8];
  Basis() {
    const double pi = 3.14159265358979323846;
    for (int u = 0; u < 8; ++u)
      for (int x = 0; x < 8; ++x)
        m[u][x] = static_cast<float>((u == 0 ? std::sqrt(0.5) : 1.0) / 2.0 *
                                     std::cos((2 * x + 1) * u * pi / 16.0));
  }
};

const Basis& basis() {
  static const Basis b;
  return b;
}

}  // namespace

void forwardDct8x8(const float samples[64], float coefficients[64]) {
  const auto& m = basis().m;
  float rows[64];
  // Each row of samples to its frequencies across, then each column down.
  for (int y = 0; y < 8; ++y)
    for (int u = 0; u < 8; ++u) {
      float s = 0;
      for (int x = 0; x < 8; ++x) s += m[u][x] * samples[y * 8 + x];
      rows[y * 8 + u] = s;
    }
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 8; ++u) {
      float s = 0;
      for (int y = 0; y < 8; ++y) s += m[v][y] * rows[y * 8 + u];
      coefficients[v * 8 + u] = s;
    }
}

void inverseDct8x8(const float coefficients[64], float samples[64]) {
  const auto& m = basis().m;
  float cols[64];
  for (int v = 0; v < 8; ++v)
    for (int x = 0; x < 8; ++x) {
      float s = 0;
      for (int u = 0; u < 8; ++u) s += m[u][x] * coefficients[v * 8 + u];
      cols[v * 8 + x] = s;
    }
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      float s = 0;
      for (int v = 0; v < 8; ++v) s += m[v][y] * cols[v * 8 + x];
      samples[y * 8 + x] = s;
    }
}

}  // namespace vesko
