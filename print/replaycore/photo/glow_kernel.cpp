// The soft glow kernel: a separable 9 x 9 weighted blur that replaces a
// pixel only where it is brighter overall.
#include "stage_kernels.h"

namespace replaycore::photo {

// The weights are symmetric, and the normaliser is their sum squared because they are applied once
// down and once across. Level 0 gives 1 2 3 4 4 4 3 2 1, which sums to 24, so N is 576.
GlowWeights GlowWeightsOfLevel(std::int32_t level) {
  int d = level == 0 ? 1 : level == 5 ? 3 : 10;
  GlowWeights weights{};
  int sum = 0;
  for (int i = 0; i < 4; ++i) {
    weights.w[i] = weights.w[8 - i] = static_cast<std::int16_t>(i / d + 1);
    sum += 2 * weights.w[i];
  }
  weights.w[4] = static_cast<std::int16_t>(4 / d);
  sum += weights.w[4];
  weights.normaliser = static_cast<std::uint32_t>(sum * sum);
  return weights;
}

// Sums each column over the nine rows first, then weighs nine column sums per pixel and divides
// once, so rounding happens only at the end.
void GlowKernel(const std::uint8_t* const rows[9], std::int32_t count, const GlowWeights& weights,
                std::int32_t* columns, std::uint8_t* out) {
  for (std::int32_t i = 0; i < count; ++i) {
    for (int c = 0; c < 3; ++c) {
      std::int32_t v = 0;
      for (int k = 0; k < 9; ++k) v += weights.w[k] * rows[k][3 * i + c];
      columns[3 * i + c] = v;
    }
  }
  for (std::int32_t i = 0; i < count; ++i) {
    std::uint32_t blur[3];
    for (int c = 0; c < 3; ++c) {
      std::int32_t s = 0;
      for (int j = 0; j < 9; ++j) {
        std::int32_t at = i + j - 4;
        // Past either end the edge column is repeated.
        at = at < 0 ? 0 : at > count - 1 ? count - 1 : at;
        s += weights.w[j] * columns[3 * at + c];
      }
      blur[c] = static_cast<std::uint32_t>(s) / weights.normaliser;
    }
    const std::uint8_t* pixel = rows[4] + 3 * i;
    if (blur[0] + blur[1] + blur[2] > static_cast<std::uint32_t>(pixel[0] + pixel[1] + pixel[2])) {
      // Fits a byte: the sum is at most 255 x N.
      for (int c = 0; c < 3; ++c) out[3 * i + c] = static_cast<std::uint8_t>(blur[c]);
    } else {
      for (int c = 0; c < 3; ++c) out[3 * i + c] = pixel[c];
    }
  }
}

}  // namespace replaycore::photo
