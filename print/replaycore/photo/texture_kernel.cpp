// The texture kernel: a grey pattern through a contrast curve, added to all
// three channels.
#include "stage_kernels.h"

namespace replaycore::photo {

void BuildTextureCurve(std::int32_t contrast, std::uint8_t curve[256]) {
  const std::int32_t e = contrast * 1024 / 100;
  const std::int32_t h = 1048576 / (1024 - e);
  const std::int32_t t = e * 187;
  const std::int32_t base = -(h * t) / 1024;
  std::int64_t running = 0;  // i x h, accumulated in steps of 1024 x h
  for (int i = 0; i < 256; ++i, running += 1024 * static_cast<std::int64_t>(h)) {
    std::int64_t value = (running / 1024 + base) / 1024;
    curve[i] = static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
  }
}

void TextureKernel(std::int32_t x, std::int32_t y, std::int32_t count, const std::uint8_t* in, std::uint8_t* out,
                   const TextureState& state) {
  const std::uint8_t* row = state.pattern + static_cast<std::int64_t>(y % state.side) * state.side;
  for (std::int32_t i = 0; i < count; ++i) {
    int v = row[(x + i) % state.side];
    int d = (state.curve[v] - 220) >> 1;
    for (int c = 0; c < 3; ++c) {
      int value = in[3 * i + c] + d;
      out[3 * i + c] = static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
    }
  }
}

}  // namespace replaycore::photo
