// The texture kernel made fast: the pattern column advances and wraps
// instead of being divided out for every pixel, and each pattern byte's
// shift d is looked up. Same bytes as the plain kernel.
#include "stage_kernels.h"

namespace replaycore::photo {

void TextureKernelFast(std::int32_t x, std::int32_t y, std::int32_t count, const std::uint8_t* in, std::uint8_t* out,
                       const TextureState& state) {
  const std::int32_t side = state.side;
  const std::uint8_t* row = state.pattern + static_cast<std::int64_t>(y % side) * side;
  int shift[256];
  for (int v = 0; v < 256; ++v) shift[v] = (state.curve[v] - 220) >> 1;
  std::int32_t column = x % side;
  for (std::int32_t i = 0; i < 3 * count; i += 3) {
    const int d = shift[row[column]];
    if (++column == side) column = 0;
    for (int c = 0; c < 3; ++c) {
      const int value = in[i + c] + d;
      out[i + c] = static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
    }
  }
}

}  // namespace replaycore::photo
