// The texture kernel made fast: the pattern column advances and wraps
// instead of being divided out for every pixel, the shift of every byte of
// the line is laid out first, and the additions then run as one plain loop.
// Same bytes as the plain kernel.
#include "stage_kernels.h"

namespace replaycore::photo {

void TextureKernelFast(std::int32_t x, std::int32_t y, std::int32_t count, const std::uint8_t* in, std::uint8_t* out,
                       const TextureState& state, std::int16_t* shifts) {
  const std::int32_t side = state.side;
  const std::uint8_t* row = state.pattern + static_cast<std::int64_t>(y % side) * side;
  std::int16_t shift[256];
  for (int v = 0; v < 256; ++v) shift[v] = static_cast<std::int16_t>((state.curve[v] - 220) >> 1);
  std::int32_t column = x % side;
  for (std::int32_t i = 0; i < 3 * count; i += 3) {
    const std::int16_t d = shift[row[column]];
    if (++column == side) column = 0;
    shifts[i] = shifts[i + 1] = shifts[i + 2] = d;
  }
  for (std::int32_t k = 0; k < 3 * count; ++k) {
    const int value = in[k] + shifts[k];
    out[k] = static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
  }
}

}  // namespace replaycore::photo
