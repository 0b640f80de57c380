// The texture kernel made fast: the shifts of the pattern row are laid out
// once per line, three per pattern column, and the line is then a plain
// loop of additions over each stretch that one period of the row covers.
// Same bytes as the plain kernel.
#include <algorithm>

#include "stage_kernels.h"

namespace replaycore::photo {

void TextureKernelFast(std::int32_t x, std::int32_t y, std::int32_t count, const std::uint8_t* in, std::uint8_t* out,
                       const TextureState& state, std::int16_t* shifts) {
  constexpr std::int32_t kLargestSide = 256;
  const std::int32_t side = state.side;
  const std::uint8_t* row = state.pattern + static_cast<std::int64_t>(y % side) * side;
  std::int16_t shift[256];
  for (int v = 0; v < 256; ++v) shift[v] = static_cast<std::int16_t>((state.curve[v] - 220) >> 1);
  std::int32_t column = x % side;
  if (side <= kLargestSide) {
    std::int16_t period[3 * kLargestSide];
    for (std::int32_t c = 0; c < side; ++c) period[3 * c] = period[3 * c + 1] = period[3 * c + 2] = shift[row[c]];
    for (std::int32_t done = 0; done < count;) {
      const std::int32_t stretch = std::min(count - done, side - column);
      const std::int16_t* d = period + 3 * column;
      const std::uint8_t* from = in + 3 * done;
      std::uint8_t* to = out + 3 * done;
      for (std::int32_t k = 0; k < 3 * stretch; ++k) {
        const int value = from[k] + d[k];
        to[k] = static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
      }
      done += stretch;
      column = 0;
    }
    return;
  }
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
