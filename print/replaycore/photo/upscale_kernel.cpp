// The enlarging kernel: luminance interpolated from a 4 x 4 neighbourhood
// through the weight tables, colour differences of the nearest source pixel.
#include "stage_kernels.h"

namespace replaycore::photo {
namespace {

int ClampChannel(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// The table of each of the four taps, by scale and phase (1 .. s - 1).
constexpr int kTaps[5][4][4] = {
    {},
    {},
    {{}, {0, 1, 1, 0}},
    {{}, {0, 1, 2, 3}, {3, 2, 1, 0}},
    {{}, {0, 1, 2, 3}, {4, 5, 5, 4}, {3, 2, 1, 0}},
};

}  // namespace

// Each source pixel c becomes a block of s by s output pixels. Taps 1 and 2 are the source pixels
// on either side of the interpolated position, and taps 0 and 3 lie one further out. The output
// lines start at the block of first, not at column 0.
void UpscaleKernel(const std::int32_t* const rows[4], const std::int32_t offsets[4], std::int32_t first,
                   std::int32_t last, std::uint8_t* const lines[4], const UpscaleLayout& layout) {
  const int s = layout.scale;
  const std::int32_t* tables = layout.tables;
  // Each table spans 256 entries, so a luminance must lie in 0 to 255 or the lookup lands in a
  // neighbouring table.
  auto table = [tables](int index, int v) { return tables[index * 256 + v]; };
  std::int32_t column[4] = {offsets[0], offsets[1], offsets[2], offsets[3]};
  for (std::int32_t c = first; c <= last; ++c) {
    if (c != first) {
      column[0] = column[1];
      column[1] = column[2];
      column[2] = column[3];
      // Only the last tap can step by a fixed three ints. The starting offsets may repeat a column
      // at the left edge, as in 0, 0, 3, 6, and that repeat has to slide out of the window.
      column[3] += 3;
    }
    auto value = [&](int j, int k, int ch) { return rows[j][column[k] + ch]; };
    for (int r = 0; r < s; ++r) {
      for (int p = 0; p < s; ++p) {
        std::int64_t y;
        if (r == 0 && p == 0) {
          y = value(1, 1, 0);
        } else if (r == 0) {
          std::int64_t sum = 0;
          for (int k = 0; k < 4; ++k) sum += table(kTaps[s][p][k], value(1, k, 0));
          // The weights of one phase add up to 1024, or 1023 in some scale 3 rows, so adding 512
          // rounds to nearest. At scale 2 with plain weights, 100 and 200 give (153600 + 512) >>
          // 10 = 150.
          y = (sum + 512) >> 10;
        } else if (p == 0) {
          std::int64_t sum = 0;
          for (int j = 0; j < 4; ++j) sum += table(kTaps[s][r][j], value(j, 1, 0));
          y = (sum + 512) >> 10;
        } else {
          std::int64_t sum = 0;
          for (int k = 0; k < 4; ++k) {
            std::int64_t v = 0;
            for (int j = 0; j < 4; ++j) v += table(kTaps[s][r][j], value(j, k, 0));
            sum += layout.weights[kTaps[s][p][k]] * v;
          }
          // The column sums were left unshifted, so both passes together scale by 1024 * 1024.
          // Rounding happens once, here, with half of that.
          y = (sum + 524288) >> 20;
        }
        // A tie goes to the upper or left pixel: at scale 4, phase 2 still takes row 1 and phase 3
        // takes row 2.
        const int row = 2 * r <= s ? 1 : 2;
        const int col = 2 * p <= s ? 1 : 2;
        const int c1 = value(row, col, 1), c2 = value(row, col, 2);
        const int yy = static_cast<int>(y);
        const int g = (32 * c1 + 12 * c2) >> 6;
        std::uint8_t* pixel = lines[r] + static_cast<std::int64_t>((c - first) * s + p) * layout.bytes_per_pixel;
        // Negative weights can push the luminance outside 0 to 255, and the colour differences
        // move it further, so each channel is clamped before narrowing.
        pixel[layout.red] = static_cast<std::uint8_t>(ClampChannel(yy + c1));
        pixel[layout.green] = static_cast<std::uint8_t>(ClampChannel(yy - g));
        pixel[layout.blue] = static_cast<std::uint8_t>(ClampChannel(yy + c2));
      }
    }
  }
}

}  // namespace replaycore::photo
