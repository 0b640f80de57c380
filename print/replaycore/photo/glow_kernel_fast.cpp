// The soft glow kernel made fast: the column sums carry four copies of the
// first and last column on each side, so the horizontal pass is one plain
// loop over the line's values without clamping; the division by N is a
// multiplication with ceil(2^32 / N), exact because every sum S is below
// 2^18 and S x N below 2^32. The bytes are the plain kernel's.
#include "stage_kernels.h"

namespace replaycore::photo {

void GlowKernelFast(const std::uint8_t* const rows[9], std::int32_t count, const GlowWeights& weights,
                    std::int32_t* columns, std::uint8_t* out) {
  const int w0 = weights.w[0], w1 = weights.w[1], w2 = weights.w[2], w3 = weights.w[3], w4 = weights.w[4];
  std::int32_t* v = columns + 3 * 4;  // column i at v[3 * i]; four columns of room on each side
  const std::int32_t n3 = 3 * count;
  std::uint32_t* blur = reinterpret_cast<std::uint32_t*>(columns + 3 * (count + 8));
  const std::uint8_t *a0 = rows[0], *a1 = rows[1], *a2 = rows[2], *a3 = rows[3], *a4 = rows[4], *a5 = rows[5],
                     *a6 = rows[6], *a7 = rows[7], *a8 = rows[8];
  for (std::int32_t k = 0; k < n3; ++k) {
    v[k] = w0 * (a0[k] + a8[k]) + w1 * (a1[k] + a7[k]) + w2 * (a2[k] + a6[k]) + w3 * (a3[k] + a5[k]) + w4 * a4[k];
  }
  for (std::int32_t j = 1; j <= 4; ++j) {
    for (int c = 0; c < 3; ++c) {
      v[-3 * j + c] = v[c];
      v[3 * (count - 1 + j) + c] = v[3 * (count - 1) + c];
    }
  }
  const std::uint64_t reciprocal = ((std::uint64_t{1} << 32) + weights.normaliser - 1) / weights.normaliser;
  for (std::int32_t k = 0; k < n3; ++k) {
    const std::int32_t s = w0 * (v[k - 12] + v[k + 12]) + w1 * (v[k - 9] + v[k + 9]) + w2 * (v[k - 6] + v[k + 6]) +
                           w3 * (v[k - 3] + v[k + 3]) + w4 * v[k];
    blur[k] = static_cast<std::uint32_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(s)) * reciprocal) >> 32);
  }
  for (std::int32_t k = 0; k < n3; k += 3) {
    const std::uint8_t* pixel = a4 + k;
    const bool brighter =
        blur[k] + blur[k + 1] + blur[k + 2] > static_cast<std::uint32_t>(pixel[0] + pixel[1] + pixel[2]);
    out[k] = brighter ? static_cast<std::uint8_t>(blur[k]) : pixel[0];
    out[k + 1] = brighter ? static_cast<std::uint8_t>(blur[k + 1]) : pixel[1];
    out[k + 2] = brighter ? static_cast<std::uint8_t>(blur[k + 2]) : pixel[2];
  }
}

}  // namespace replaycore::photo
