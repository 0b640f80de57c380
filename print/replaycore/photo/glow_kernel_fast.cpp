// The soft glow kernel made fast: the column sums carry four copies of the
// first and last column on each side, so the horizontal pass runs without
// clamping, and the division by N is a multiplication with ceil(2^32 / N),
// exact because every sum S is below 2^18 and S x N below 2^32. The bytes
// are the plain kernel's.
#include "stage_kernels.h"

namespace replaycore::photo {

void GlowKernelFast(const std::uint8_t* const rows[9], std::int32_t count, const GlowWeights& weights,
                    std::int32_t* columns, std::uint8_t* out) {
  const int w0 = weights.w[0], w1 = weights.w[1], w2 = weights.w[2], w3 = weights.w[3], w4 = weights.w[4];
  std::int32_t* v = columns + 3 * 4;  // column i at v[3 * i]; four columns of room on each side
  const std::int32_t n3 = 3 * count;
  for (std::int32_t k = 0; k < n3; ++k) {
    v[k] = w0 * (rows[0][k] + rows[8][k]) + w1 * (rows[1][k] + rows[7][k]) + w2 * (rows[2][k] + rows[6][k]) +
           w3 * (rows[3][k] + rows[5][k]) + w4 * rows[4][k];
  }
  for (std::int32_t j = 1; j <= 4; ++j) {
    for (int c = 0; c < 3; ++c) {
      v[-3 * j + c] = v[c];
      v[3 * (count - 1 + j) + c] = v[3 * (count - 1) + c];
    }
  }
  const std::uint64_t reciprocal = ((std::uint64_t{1} << 32) + weights.normaliser - 1) / weights.normaliser;
  const std::uint8_t* middle = rows[4];
  for (std::int32_t k = 0; k < n3; k += 3) {
    std::uint32_t blur[3];
    for (int c = 0; c < 3; ++c) {
      const std::int32_t* at = v + k + c;
      const std::int32_t s = w0 * (at[-12] + at[12]) + w1 * (at[-9] + at[9]) + w2 * (at[-6] + at[6]) +
                             w3 * (at[-3] + at[3]) + w4 * at[0];
      blur[c] = static_cast<std::uint32_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(s)) * reciprocal) >> 32);
    }
    const std::uint8_t* pixel = middle + k;
    const bool brighter =
        blur[0] + blur[1] + blur[2] > static_cast<std::uint32_t>(pixel[0] + pixel[1] + pixel[2]);
    out[k] = brighter ? static_cast<std::uint8_t>(blur[0]) : pixel[0];
    out[k + 1] = brighter ? static_cast<std::uint8_t>(blur[1]) : pixel[1];
    out[k + 2] = brighter ? static_cast<std::uint8_t>(blur[2]) : pixel[2];
  }
}

}  // namespace replaycore::photo
