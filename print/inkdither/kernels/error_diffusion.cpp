#include "kernels/error_diffusion.h"

#include <algorithm>

namespace inkdither {

void ResetColourErrorLines(HalftoneContext& ctx, int lines, std::uint32_t y, std::uint32_t start_x,
                           std::uint32_t count) {
  const std::uint32_t width = static_cast<std::uint32_t>(ctx.params.line_width);
  const std::uint32_t prev_y = ctx.previous_line;
  std::uint32_t prev_end = ctx.previous_segment_end;
  // A completed line counts as end 0, so nothing to its right is cleared on the next line.
  if (prev_end == width) prev_end = 0;
  auto clear = [&](std::uint32_t from, std::uint32_t to) {  // entries of pixels from..to-1
    to = std::min(to, width);
    for (int k = 1; k <= lines; ++k)
      for (std::uint32_t x = from; x < to; ++x) ctx.error_line(k)[x] = 0;
  };
  if (prev_y + 1 < y) {
    clear(0, width);
  } else if (y == prev_y + 1 && y % 16 == 15 && start_x > 0) {
    clear(0, start_x);
  } else if (y == prev_y && prev_end < start_x) {
    if (y % 16 == 15) {
      clear(prev_end, start_x);
    } else {
      // An end at 100 and a start at 200 clear only entries 100 and 199.
      clear(prev_end, prev_end + 1);
      clear(start_x - 1, start_x);
    }
  } else if (y == prev_y + 1 && y % 16 == 0 && prev_end > 0) {
    clear(prev_end, width);
  }
  ctx.previous_line = y;
  ctx.previous_segment_end = start_x + count;
}

}  // namespace inkdither
