// The noise reduction kernel: colour differences by local mean or median,
// luminance by a blend with an edge-following estimate.
#include <algorithm>
#include <cstdlib>

#include "noise_window.h"
#include "stage_kernels.h"

namespace replaycore::photo {
using noise::kShapes;
using noise::Shape;
using noise::ToBytes;
using noise::Window;

namespace {

int ColumnSum(const Window& w, int column, int half, int ch) {
  int sum = 0;
  for (int r = -half; r <= half; ++r) sum += w.at(r, column, ch);
  return sum;
}

}  // namespace

// The longer side decides, so 640 x 480 takes 7 x 7.
NoiseKernelSize NoiseKernelOfSize(std::int32_t width, std::int32_t height) {
  std::int32_t longer = std::max(width, height);
  if (longer >= 1000) return NoiseKernelSize::k9x9;
  if (longer >= 500) return NoiseKernelSize::k7x7;
  return NoiseKernelSize::k3x3;
}

void NoiseKernel(NoiseKernelSize size, const std::int32_t* const rows[9], std::int32_t count, std::uint8_t* bytes,
                 std::int32_t* ints) {
  const Shape& shape = kShapes[static_cast<int>(size)];
  const int half = shape.half;
  int sums[3] = {0, 0, 0};  // window sums of C1 and C2 (index 1 and 2)
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t* centre = rows[4] + 3 * i;
    // Four pixels at each end are copied unfiltered at every kernel size, as the widest window
    // reaches four columns out. Of 20 pixels, 4 to 15 are filtered; a line shorter than 9 is only
    // copied.
    if (i < 4 || i > count - 5) {
      if (ints) ints[3 * i] = centre[0], ints[3 * i + 1] = centre[1], ints[3 * i + 2] = centre[2];
      if (bytes) ToBytes(centre[0], centre[1], centre[2], bytes + 3 * i);
      continue;
    }
    Window w{rows, i};
    // The running sums: the whole window at the first pixel, then one
    // column in on the right and one out on the left.
    for (int ch = 1; ch <= 2; ++ch) {
      if (i == 4) {
        sums[ch] = 0;
        for (int c = -half; c <= half; ++c) sums[ch] += ColumnSum(w, c, half, ch);
      } else {
        // Valid because the filtered pixels follow one another from 4 on. With half = 1, column +1
        // enters and column -2 leaves.
        sums[ch] += ColumnSum(w, half, half, ch) - ColumnSum(w, -half - 1, half, ch);
      }
    }

    // Gradients along the two diagonals.
    const int l = w.at(0, -1, 0), r = w.at(0, 1, 0), u = w.at(-1, 0, 0), d = w.at(1, 0, 0);
    // g1 measures the change from upper left to lower right, g2 from upper right to lower left.
    int g1, g2;
    if (size == NoiseKernelSize::k3x3) {
      g1 = std::abs((l - r) + (u - d));
      g2 = std::abs((r - l) + (u - d));
    } else {
      g1 = std::abs(l + u - r - d + w.at(1, -2, 0) + w.at(-2, 1, 0) - w.at(2, -1, 0) - w.at(-1, 2, 0));
      g2 = std::abs(r + u - l - d + w.at(-2, -1, 0) + w.at(1, 2, 0) - w.at(2, 1, 0) - w.at(-1, -2, 0));
    }
    int estimate[3];
    for (int ch = 0; ch < 3; ++ch) {
      // A strong change across one diagonal means an edge along the other, so the pixel is
      // averaged with its two neighbours on that other diagonal and the edge stays sharp.
      if (g2 < g1 && g1 > 64) {
        estimate[ch] = (w.at(0, 0, ch) + w.at(-1, 1, ch) + w.at(1, -1, ch)) / 3;
      } else if (g1 < g2 && g2 > 64) {
        estimate[ch] = (w.at(0, 0, ch) + w.at(-1, -1, ch) + w.at(1, 1, ch)) / 3;
      } else {
        int around = 0;
        for (int dr = -1; dr <= 1; ++dr)
          for (int dc = -1; dc <= 1; ++dc)
            if (dr || dc) around += w.at(dr, dc, ch);
        // The weights are 24 and eight ones, 32 in all, so a flat area keeps its value.
        estimate[ch] = (24 * w.at(0, 0, ch) + around) >> 5;
      }
    }

    const int yc = centre[0], ye = estimate[0];
    // k falls from 144 to 113 as the estimate brightens, moving weight from product to screen.
    // With both inputs at 128, k is 128, screen 192 and product 64, and the result is 128 again.
    const int k = 144 - (ye >> 3);
    const int screen = 255 - (((255 - ye) * (255 - yc)) >> 8);
    const int product = (yc * ye) >> 8;
    int out[3];
    out[0] = (screen * (256 - k) + product * k) >> 8;

    for (int ch = 1; ch <= 2; ++ch) {
      int values[25];
      int low = centre[ch], high = centre[ch];
      for (int p = 0; p < shape.points; ++p) {
        int v = w.at(shape.offsets[p][0], shape.offsets[p][1], ch);
        low = std::min(low, v);
        high = std::max(high, v);
        // The estimate replaces the centre among the median's candidates, while low and high still
        // use the real centre.
        values[p] = (shape.offsets[p][0] == 0 && shape.offsets[p][1] == 0) ? estimate[ch] : v;
      }
      if (high - low <= 32) {
        // A small spread takes the mean: the running sum already holds the window, so only the
        // centre is exchanged for the estimate.
        out[ch] = (sums[ch] - centre[ch] + estimate[ch]) / shape.divisor;
      } else {
        int middle = shape.points / 2;
        // A wide spread takes the median, which a few outlying colours cannot pull along; a full
        // sort is not needed to place the middle value.
        std::nth_element(values, values + middle, values + shape.points);
        out[ch] = values[middle];
      }
    }
    if (ints) ints[3 * i] = out[0], ints[3 * i + 1] = out[1], ints[3 * i + 2] = out[2];
    if (bytes) ToBytes(out[0], out[1], out[2], bytes + 3 * i);
  }
}

}  // namespace replaycore::photo
