// The sharpening kernel made fast: the gradient test compares the squared
// gradient with (threshold + 1)^2 instead of taking its root, and the 5 x 5
// blur, whose weights are products of (1, 4, 8, 4, 1) across and down, is
// summed as column sums first. Same bytes as the plain kernel.
#include "stage_kernels.h"

namespace replaycore::photo {
namespace {

inline std::uint8_t Byte(int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

void SharpenKernelFast(const std::int32_t* const rows[5], std::int32_t count, std::int32_t amount,
                       std::int32_t threshold, std::int32_t* columns, std::uint8_t* out) {
  const std::int32_t* r0 = rows[0];
  const std::int32_t* r1 = rows[1];
  const std::int32_t* r2 = rows[2];
  const std::int32_t* r3 = rows[3];
  const std::int32_t* r4 = rows[4];
  // m > threshold exactly when m^2 >= (threshold + 1)^2, m being the root's floor.
  const std::int64_t limit = threshold < 0 ? 0 : (static_cast<std::int64_t>(threshold) + 1) * (threshold + 1);
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t k = 3 * i;
    columns[i] = r0[k] + 4 * r1[k] + 8 * r2[k] + 4 * r3[k] + r4[k];
  }
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t k = 3 * i;
    int y = r2[k];
    if (i >= 2 && i <= count - 3) {
      const int dx = y - r2[k + 3];
      const int dy = y - r3[k];
      if (static_cast<std::int64_t>(dx * dx + dy * dy) >= limit) {
        const int sum = columns[i - 2] + 4 * columns[i - 1] + 8 * columns[i] + 4 * columns[i + 1] + columns[i + 2];
        const int blur = sum / 324;
        y = y + (((y - blur) * amount) >> 8);
        y = y < 0 ? 0 : y > 255 ? 255 : y;
      }
    }
    const int c1 = r2[k + 1], c2 = r2[k + 2];
    out[k] = Byte(y + c1);
    out[k + 1] = Byte(y - ((32 * c1 + 12 * c2) >> 6));
    out[k + 2] = Byte(y + c2);
  }
}

}  // namespace replaycore::photo
