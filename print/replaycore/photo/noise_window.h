// The noise kernels' window: the mean window, range-test and median point
// sets of each kernel size, the pixel window over the nine rows and the
// conversion of Y, C1, C2 back to bytes, shared by the plain and fast kernels.
#pragma once

#include <cstdint>

#include "stage_kernels.h"

namespace replaycore::photo::noise {

inline int ClampChannel(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

struct Shape {
  int half;     // the mean window reaches this far from the centre
  int divisor;  // applied to the mean window's sum
  int points;   // range-test and median set
  int offsets[25][2];
};

constexpr Shape MakeShape(NoiseKernelSize size) {
  Shape shape{};
  int n = 0;
  if (size == NoiseKernelSize::k9x9) {
    shape.half = 4;
    shape.divisor = 77;
    for (int r = -4; r <= 4; r += 2)
      for (int c = -4; c <= 4; c += 2) shape.offsets[n][0] = r, shape.offsets[n++][1] = c;
  } else if (size == NoiseKernelSize::k7x7) {
    shape.half = 3;
    shape.divisor = 46;
    for (int r = -3; r <= 3; r += 2)
      for (int c = -3; c <= 3; c += 2) shape.offsets[n][0] = r, shape.offsets[n++][1] = c;
    shape.offsets[n][0] = 0, shape.offsets[n++][1] = 0;
  } else {
    shape.half = 1;
    shape.divisor = 8;
    for (int r = -1; r <= 1; ++r)
      for (int c = -1; c <= 1; ++c) shape.offsets[n][0] = r, shape.offsets[n++][1] = c;
  }
  shape.points = n;
  return shape;
}

inline constexpr Shape kShapes[3] = {MakeShape(NoiseKernelSize::k3x3), MakeShape(NoiseKernelSize::k7x7),
                                     MakeShape(NoiseKernelSize::k9x9)};

struct Window {
  const std::int32_t* const* rows;
  std::int32_t i;
  // Channel ch (0 Y, 1 C1, 2 C2) at (row, column) offsets from the centre.
  int at(int r, int c, int ch) const { return rows[4 + r][3 * (i + c) + ch]; }
};

inline void ToBytes(int y, int c1, int c2, std::uint8_t* out) {
  out[0] = static_cast<std::uint8_t>(ClampChannel(y + c1));
  out[1] = static_cast<std::uint8_t>(ClampChannel(y - ((32 * c1 + 12 * c2) >> 6)));
  out[2] = static_cast<std::uint8_t>(ClampChannel(y + c2));
}

}  // namespace replaycore::photo::noise
