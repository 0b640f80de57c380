// The enlarging kernel made fast: the vertical interpolation of each phase
// is computed once per source column and shared by the blocks on both sides
// of it, instead of once per output pixel. Same bytes as the plain kernel.
#include "stage_kernels.h"

namespace replaycore::photo {
namespace {

inline std::uint8_t Byte(int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

constexpr int kTaps[5][4][4] = {
    {},
    {},
    {{}, {0, 1, 1, 0}},
    {{}, {0, 1, 2, 3}, {3, 2, 1, 0}},
    {{}, {0, 1, 2, 3}, {4, 5, 5, 4}, {3, 2, 1, 0}},
};

}  // namespace

void UpscaleKernelFast(const std::int32_t* const rows[4], const std::int32_t offsets[4], std::int32_t first,
                       std::int32_t last, std::uint8_t* const lines[4], const UpscaleLayout& layout,
                       std::int32_t* scratch) {
  const int s = layout.scale;
  const int blocks = last - first + 1;
  const int columns = blocks + 3;
  // Int positions of the window's columns: block b uses columns b .. b + 3.
  std::int32_t* position = scratch;
  for (int m = 0; m < columns; ++m) position[m] = m < 4 ? offsets[m] : offsets[3] + 3 * (m - 3);
  // vertical[r][m]: the phase-r interpolation down column m, unshifted.
  std::int32_t* vertical[4];
  for (int r = 1; r < s; ++r) {
    vertical[r] = scratch + columns * r;
    const std::int32_t* t0 = layout.tables + 256 * kTaps[s][r][0];
    const std::int32_t* t1 = layout.tables + 256 * kTaps[s][r][1];
    const std::int32_t* t2 = layout.tables + 256 * kTaps[s][r][2];
    const std::int32_t* t3 = layout.tables + 256 * kTaps[s][r][3];
    for (int m = 0; m < columns; ++m) {
      const std::int32_t at = position[m];
      vertical[r][m] = t0[rows[0][at]] + t1[rows[1][at]] + t2[rows[2][at]] + t3[rows[3][at]];
    }
  }
  const int bpp = layout.bytes_per_pixel;
  const int red = layout.red, green = layout.green, blue = layout.blue;
  for (int r = 0; r < s; ++r) {
    const std::int32_t* colour_row = rows[2 * r <= s ? 1 : 2];
    std::uint8_t* pixel = lines[r];
    for (int b = 0; b < blocks; ++b) {
      for (int p = 0; p < s; ++p, pixel += bpp) {
        int y;
        if (r == 0) {
          const std::int32_t* luma = rows[1];
          if (p == 0) {
            y = luma[position[b + 1]];
          } else {
            const std::int32_t* w = layout.tables;
            const int sum = w[256 * kTaps[s][p][0] + luma[position[b]]] + w[256 * kTaps[s][p][1] + luma[position[b + 1]]] +
                            w[256 * kTaps[s][p][2] + luma[position[b + 2]]] +
                            w[256 * kTaps[s][p][3] + luma[position[b + 3]]];
            y = (sum + 512) >> 10;
          }
        } else {
          const std::int32_t* v = vertical[r] + b;
          if (p == 0) {
            y = (v[1] + 512) >> 10;
          } else {
            const std::int32_t* k = layout.weights;
            const int sum = k[kTaps[s][p][0]] * v[0] + k[kTaps[s][p][1]] * v[1] + k[kTaps[s][p][2]] * v[2] +
                            k[kTaps[s][p][3]] * v[3];
            y = (sum + 524288) >> 20;
          }
        }
        const std::int32_t at = position[b + (2 * p <= s ? 1 : 2)];
        const int c1 = colour_row[at + 1], c2 = colour_row[at + 2];
        pixel[red] = Byte(y + c1);
        pixel[green] = Byte(y - ((32 * c1 + 12 * c2) >> 6));
        pixel[blue] = Byte(y + c2);
      }
    }
  }
}

}  // namespace replaycore::photo
