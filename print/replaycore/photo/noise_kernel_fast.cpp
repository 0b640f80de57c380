// The noise reduction kernel made fast: the column sums of the mean window
// and the column minima and maxima of the range-test rows are computed once
// per line, so a pixel's range takes a few columns instead of every point;
// the median points are read through pointers set once per line and the
// median is found by selection. Same lines as the plain kernel.
#include <algorithm>
#include <cstdlib>

#include "noise_window.h"
#include "stage_kernels.h"

namespace replaycore::photo {
using noise::kShapes;
using noise::Shape;
using noise::ToBytes;
using noise::Window;

void NoiseKernelFast(NoiseKernelSize size, const std::int32_t* const rows[9], std::int32_t count, std::int32_t* columns,
                     std::uint8_t* bytes, std::int32_t* ints) {
  const Shape& shape = kShapes[static_cast<int>(size)];
  const int half = shape.half;
  int sums[3] = {0, 0, 0};  // window sums of C1 and C2 (index 1 and 2)
  // The range-test points as pointers to their pixel at column 0.
  const std::int32_t* point[25];
  for (int p = 0; p < shape.points; ++p) point[p] = rows[4 + shape.offsets[p][0]] + 3 * shape.offsets[p][1];
  // The range-test set as rows times column offsets (the centre is added
  // on its own; counting it twice changes no range).
  int test_rows[5], test_row_count = 0, test_columns[5], test_column_count = 0;
  if (size == NoiseKernelSize::k9x9) {
    for (int d = -4; d <= 4; d += 2) test_rows[test_row_count++] = 4 + d, test_columns[test_column_count++] = d;
  } else if (size == NoiseKernelSize::k7x7) {
    for (int d = -3; d <= 3; d += 2) test_rows[test_row_count++] = 4 + d, test_columns[test_column_count++] = d;
  } else {
    for (int d = -1; d <= 1; ++d) test_rows[test_row_count++] = 4 + d, test_columns[test_column_count++] = d;
  }
  // Minima and maxima of C1 and C2 down each column over the test rows.
  std::int32_t* low1 = columns + 2 * count;
  std::int32_t* high1 = low1 + count;
  std::int32_t* low2 = high1 + count;
  std::int32_t* high2 = low2 + count;
  for (std::int32_t i = 0; i < count; ++i) {
    int l1 = rows[test_rows[0]][3 * i + 1], h1 = l1, l2 = rows[test_rows[0]][3 * i + 2], h2 = l2;
    for (int t = 1; t < test_row_count; ++t) {
      const int v1 = rows[test_rows[t]][3 * i + 1], v2 = rows[test_rows[t]][3 * i + 2];
      l1 = v1 < l1 ? v1 : l1;
      h1 = v1 > h1 ? v1 : h1;
      l2 = v2 < l2 ? v2 : l2;
      h2 = v2 > h2 ? v2 : h2;
    }
    low1[i] = l1, high1[i] = h1, low2[i] = l2, high2[i] = h2;
  }
  // Column sums of C1 (columns[2 x i]) and C2 (columns[2 x i + 1]).
  for (std::int32_t i = 0; i < count; ++i) {
    int s1 = 0, s2 = 0;
    for (int r = 4 - half; r <= 4 + half; ++r) s1 += rows[r][3 * i + 1], s2 += rows[r][3 * i + 2];
    columns[2 * i] = s1;
    columns[2 * i + 1] = s2;
  }
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t* centre = rows[4] + 3 * i;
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
        for (int c = -half; c <= half; ++c) sums[ch] += columns[2 * (i + c) + ch - 1];
      } else {
        sums[ch] += columns[2 * (i + half) + ch - 1] - columns[2 * (i - half - 1) + ch - 1];
      }
    }

    // Gradients along the two diagonals.
    const int l = w.at(0, -1, 0), r = w.at(0, 1, 0), u = w.at(-1, 0, 0), d = w.at(1, 0, 0);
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
      if (g2 < g1 && g1 > 64) {
        estimate[ch] = (w.at(0, 0, ch) + w.at(-1, 1, ch) + w.at(1, -1, ch)) / 3;
      } else if (g1 < g2 && g2 > 64) {
        estimate[ch] = (w.at(0, 0, ch) + w.at(-1, -1, ch) + w.at(1, 1, ch)) / 3;
      } else {
        int around = 0;
        for (int dr = -1; dr <= 1; ++dr)
          for (int dc = -1; dc <= 1; ++dc)
            if (dr || dc) around += w.at(dr, dc, ch);
        estimate[ch] = (24 * w.at(0, 0, ch) + around) >> 5;
      }
    }

    const int yc = centre[0], ye = estimate[0];
    const int k = 144 - (ye >> 3);
    const int screen = 255 - (((255 - ye) * (255 - yc)) >> 8);
    const int product = (yc * ye) >> 8;
    int out[3];
    out[0] = (screen * (256 - k) + product * k) >> 8;

    for (int ch = 1; ch <= 2; ++ch) {
      const std::int32_t* lows = ch == 1 ? low1 : low2;
      const std::int32_t* highs = ch == 1 ? high1 : high2;
      int low = centre[ch], high = centre[ch];
      for (int t = 0; t < test_column_count; ++t) {
        const int l = lows[i + test_columns[t]], h = highs[i + test_columns[t]];
        low = l < low ? l : low;
        high = h > high ? h : high;
      }
      if (high - low <= 32) {
        out[ch] = (sums[ch] - centre[ch] + estimate[ch]) / shape.divisor;
      } else {
        int values[25];
        for (int p = 0; p < shape.points; ++p)
          values[p] = (shape.offsets[p][0] == 0 && shape.offsets[p][1] == 0) ? estimate[ch] : point[p][3 * i + ch];
        int middle = shape.points / 2;
        std::nth_element(values, values + middle, values + shape.points);
        out[ch] = values[middle];
      }
    }
    if (ints) ints[3 * i] = out[0], ints[3 * i + 1] = out[1], ints[3 * i + 2] = out[2];
    if (bytes) ToBytes(out[0], out[1], out[2], bytes + 3 * i);
  }
}

}  // namespace replaycore::photo
